/*
 * Routes each decoded request to its handler through a table indexed by the request variant's
 * alternative. kRoutes pairs each operation type with a handler and an access kind. kTable spreads
 * those pairs into a dense array at compile time, so handle() finds a route with one index.
 * handle_payload decodes the payload and passes the request to handle(). handle() runs reads
 * directly and writes inside a store transaction, then logs any failed outcome under the
 * operation's wire name.
 */
#include "service/dispatcher.h"

#include <sqlite3.h>

#include <array>
#include <type_traits>
#include <utility>

#include "service/deployment_operations.h"
#include "service/invitation_operations.h"
#include "service/object_operations.h"
#include "service/personal_volume_operations.h"
#include "service/service_log.h"
#include "service/session_operations.h"
#include "service/status_operations.h"
#include "service/transaction.h"
#include "service/volume_operations.h"

namespace tovanel::service {

namespace {

// Read routes run with no transaction; Write routes are wrapped in one and may advance the change
// clock.
enum class Access : unsigned char { Read, Write };

using Run = Step (*)(Context&, const node::Request&);

// A default Route, with a null run, marks an operation that has no handler here.
struct Route {
  Run run = nullptr;
  Access access = Access::Read;
};

// Gives T's position among the variant's alternatives at compile time. When T is absent, the value
// is the alternative count, for example 3 for a variant of three alternatives.
template <class T, class V>
struct IndexOf;
template <class T, class... Ts>
struct IndexOf<T, std::variant<Ts...>> {
  static constexpr std::size_t value = [] {
    constexpr std::array<bool, sizeof...(Ts)> same = {std::is_same_v<T, Ts>...};
    for (std::size_t i = 0; i < same.size(); ++i) {
      if (same[i]) return i;
    }
    return same.size();
  }();
};

// Adapts a typed handler to the common Run signature. std::get<Op> cannot throw here, because
// handle() picks the route by request.index() and kTable stores each route at its Op's index.
template <class Op, auto Handler>
Step call(Context& ctx, const node::Request& request) {
  return Step(Handler(ctx, std::get<Op>(request)));
}

// Builds one table entry. The assertion rejects an Op whose index is not below kOperationCount, so
// every entry lands inside kTable.
template <class Op, auto Handler>
constexpr std::pair<std::size_t, Route> route(Access access) {
  static_assert(IndexOf<Op, node::Request>::value < node::kOperationCount);
  return {IndexOf<Op, node::Request>::value, Route{&call<Op, Handler>, access}};
}

using S = StatusOperations;
using V = VolumeOperations;
using D = DeploymentOperations;
using Se = SessionOperations;
using O = ObjectOperations;
using P = PersonalVolumeOperations;
using I = InvitationOperations;
constexpr Access R = Access::Read;
constexpr Access W = Access::Write;

// Order here does not matter, because kTable places each entry by its index. The access kind alone
// decides the transaction: a handler listed R runs with no transaction and never advances the
// clock.
constexpr std::array kRoutes = {
    route<node::LocalProtocol, &S::protocol>(R),
    route<node::Status, &S::status>(R),
    route<node::WaitChanges, &S::wait_changes>(R),
    route<node::Sync, &S::sync>(R),
    route<node::TransferStatus, &S::transfer_status>(R),
    route<node::CreateVolume, &V::create>(W),
    route<node::LabelVolume, &V::label>(W),
    route<node::GrantVolume, &V::grant>(W),
    route<node::Provision, &V::provision>(R),
    route<node::CreateDeployment, &D::create>(W),
    route<node::ListDeployments, &D::list>(R),
    route<node::SetDeploymentEnabled, &D::set_enabled>(W),
    route<node::DeleteDeployment, &D::remove>(W),
    route<node::PublishDeployment, &D::publish>(W),
    route<node::CreateSession, &Se::create>(W),
    route<node::CreateBuildSession, &Se::create_from_build>(W),
    route<node::CreateDeploymentSession, &Se::create_from_deployment>(W),
    route<node::UpdateSession, &Se::update>(W),
    route<node::StartRun, &Se::start_run>(W),
    route<node::Run, &Se::run>(W),
    route<node::Stop, &Se::stop>(W),
    route<node::CheckUpdates, &Se::check_updates>(W),
    route<node::PersonalVolumes, &P::list>(R),
    route<node::SelectPersonalVolumes, &P::select>(W),
    route<node::Frame, &Se::frame>(R),
    route<node::Input, &Se::input>(W),
    route<node::Logs, &Se::logs>(R),
    route<node::Invitation, &Se::invitation>(R),
    route<node::ForgetSession, &Se::forget>(W),
    route<node::OrderSessions, &Se::order>(W),
    route<node::PreviewInvitation, &Se::preview_invitation>(W),
    route<node::WatchInvitation, &I::watch>(W),
    route<node::PauseInvitation, &I::pause>(W),
    route<node::ResumeInvitation, &I::resume>(W),
    route<node::Join, &Se::join>(W),
    route<node::StartJoin, &Se::start_join>(W),
    route<node::Schema, &O::schema>(W),
    route<node::CreateObject, &O::create_object>(W),
    route<node::Objects, &O::objects>(R),
    route<node::BloblogPut, &O::bloblog_put>(W),
    route<node::BloblogGet, &O::bloblog_get>(R),
};

// Operations left out of kRoutes keep the default Route, whose null run gives the not-available
// reply. If an operation were listed twice, the later entry would overwrite the earlier one.
constexpr std::array<Route, node::kOperationCount> kTable = [] {
  std::array<Route, node::kOperationCount> table{};
  for (const auto& [index, r] : kRoutes) table[index] = r;
  return table;
}();

Outcome as_failure(std::string message) { return tl::unexpected(std::move(message)); }

}  // namespace

// A payload that does not decode is logged and answered with the decoder's message, and no request
// is returned with it.
Dispatcher::Handled Dispatcher::handle_payload(std::string_view payload) {
  auto request = node::decode_request(payload);
  if (!request) {
    std::string message = request.error().to_string();
    log_line("undecodable request: " + message);
    return {as_failure(std::move(message)), std::nullopt};
  }
  Step step = handle(*request);
  return {std::move(step), std::move(*request)};
}

Step Dispatcher::handle(const node::Request& request) {
  const Route& r = kTable[request.index()];
  const std::string_view op = node::wire_name(request);
  Step step;
  if (r.run == nullptr) {
    step = as_failure(std::string(op) + " is not available in the development service");
  } else if (r.access == Access::Read) {
    step = r.run(ctx_, request);
  } else {
    // The connection's running change count is sampled before the transaction. After the handler
    // runs, a difference shows whether any row changed.
    const auto before = sqlite3_total_changes64(ctx_.db.handle());
    auto tx = Transaction::begin(ctx_.db);
    if (!tx) {
      step = as_failure(tx.error());
    } else {
      step = r.run(ctx_, request);
      // A non-Outcome step or a successful Outcome is committed. A failed Outcome skips the
      // commit, and tx ends uncommitted when it goes out of scope.
      const auto* outcome = std::get_if<Outcome>(&step);
      if (outcome == nullptr || outcome->has_value()) {
        const bool changed = sqlite3_total_changes64(ctx_.db.handle()) != before;
        // A failed commit replaces the handler's reply with the commit error, so the client gets
        // no success for a change that did not persist. A commit that changed no rows leaves the
        // clock as it is.
        if (auto committed = tx->commit(); !committed) {
          step = as_failure(committed.error());
        } else if (changed) {
          ctx_.clock.advance();
        }
      }
    }
  }
  // Failures from every path are logged under the operation's wire name, including missing routes,
  // transaction errors and commit errors.
  if (const auto* outcome = std::get_if<Outcome>(&step); outcome != nullptr && !outcome->has_value()) {
    log_line(std::string(op) + " failed: " + outcome->error());
  }
  return step;
}

}  // namespace tovanel::service
