/*
 * Maps each decoded request to its handler and decides which transactions it runs under. kRoutes
 * pairs each request alternative with a handler and an access level. At compile time these pairs
 * are spread into kTable, which is indexed by the variant's alternative position. handle runs Read
 * routes directly and sends Write and Network routes through write. write repeats write_once while
 * the handler notes slow work; write_once opens the profile transaction and, for Network, the
 * network transaction, runs the handler, and then commits (network first) or discards. settle and
 * absorb_network_changes drive the network_interest settle steps through the same write path and
 * keep the retry state for a busy network lock in the Dispatcher.
 */
#include "service/server/dispatcher.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>

#include "service/base/service_log.h"
#include "service/operations/deployment_operations.h"
#include "service/operations/device_approval_operations.h"
#include "service/operations/invitation_operations.h"
#include "service/operations/network_interest.h"
#include "service/operations/object_operations.h"
#include "service/operations/personal_volume_operations.h"
#include "service/operations/recovery_operations.h"
#include "service/operations/session_operations.h"
#include "service/operations/sign_in_operations.h"
#include "service/operations/status_operations.h"
#include "service/operations/volume_operations.h"
#include "service/store/transaction.h"

namespace tovanel::service {

namespace {

// Read: no transaction. Write: a profile transaction. Network: profile and
// network transactions.
enum class Access : unsigned char { Read, Write, Network };

using Run = Step (*)(Context&, const node::Request&);

// A default Route has a null run; kTable uses that to mark operations with no handler.
struct Route {
  Run run = nullptr;
  Access access = Access::Read;
};

// Yields the position of T among a variant's alternatives. For std::variant<A, B, C>, IndexOf<B>
// is 1. A type that is not among them yields the count (3 here), which route's static_assert
// rejects.
template <class T, class V>
struct IndexOf;
template <class T, class... Ts>
struct IndexOf<T, std::variant<Ts...>> {
  // Runs at compile time and returns the first match, so a type listed twice would map to its
  // first position.
  static constexpr std::size_t value = [] {
    constexpr std::array<bool, sizeof...(Ts)> same = {std::is_same_v<T, Ts>...};
    for (std::size_t i = 0; i < same.size(); ++i) {
      if (same[i]) return i;
    }
    return same.size();
  }();
};

// Adapts a typed handler to the one Run signature. std::get picks the alternative whose index
// chose this route. Either an Outcome or a Step result is turned into a Step.
template <class Op, auto Handler>
Step call(Context& ctx, const node::Request& request) {
  return Step(Handler(ctx, std::get<Op>(request)));
}

template <class Op, auto Handler>
constexpr std::pair<std::size_t, Route> route(Access access) {
  // Stops a type that is not a request alternative from compiling into the table.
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
constexpr Access N = Access::Network;

// The order of entries does not matter, since each carries its own index. If an operation were
// listed twice, the later entry would overwrite the earlier one in kTable. The access letter
// decides which transactions a handler runs under.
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
    route<node::CreateSession, &Se::create>(N),
    route<node::CreateBuildSession, &Se::create_from_build>(N),
    route<node::CreateDeploymentSession, &Se::create_from_deployment>(N),
    route<node::UpdateSession, &Se::update>(N),
    route<node::StartRun, &Se::start_run>(N),
    route<node::Run, &Se::run>(N),
    route<node::Stop, &Se::stop>(W),
    route<node::CheckUpdates, &Se::check_updates>(N),
    route<node::PersonalVolumes, &P::list>(R),
    route<node::SelectPersonalVolumes, &P::select>(W),
    route<node::Frame, &Se::frame>(R),
    route<node::Input, &Se::input>(N),
    route<node::Logs, &Se::logs>(R),
    route<node::Invitation, &Se::invitation>(N),
    route<node::ForgetSession, &Se::forget>(W),
    route<node::OrderSessions, &Se::order>(W),
    route<node::PreviewInvitation, &Se::preview_invitation>(W),
    route<node::WatchInvitation, &I::watch>(W),
    route<node::PauseInvitation, &I::pause>(W),
    route<node::ResumeInvitation, &I::resume>(W),
    route<node::Join, &Se::join>(N),
    route<node::StartJoin, &Se::start_join>(N),
    route<node::Schema, &O::schema>(W),
    route<node::CreateObject, &O::create_object>(W),
    route<node::Objects, &O::objects>(R),
    route<node::BloblogPut, &O::bloblog_put>(W),
    route<node::BloblogGet, &O::bloblog_get>(R),
    route<node::PrepareSignIn, &SignInOperations::prepare_sign_in>(R),
    route<node::RequestCode, &SignInOperations::request_code>(N),
    route<node::SignIn, &SignInOperations::sign_in>(N),
    route<node::SetDisplayName, &SignInOperations::set_display_name>(N),
    route<node::RecoveryStatus, &RecoveryOperations::recovery_status>(R),
    route<node::PrepareRecovery, &RecoveryOperations::prepare_recovery>(W),
    route<node::SaveRecovery, &RecoveryOperations::save_recovery>(N),
    route<node::RecoverCredentials, &RecoveryOperations::recover_credentials>(W),
    route<node::BeginDeviceRecovery, &DeviceApprovalOperations::begin_device_recovery>(N),
    route<node::InspectDeviceRecovery, &DeviceApprovalOperations::inspect_device_recovery>(R),
    route<node::ApproveDeviceRecovery, &DeviceApprovalOperations::approve_device_recovery>(N),
    route<node::DeviceRecoveryStatus, &DeviceApprovalOperations::device_recovery_status>(R),
    route<node::CancelDeviceRecovery, &DeviceApprovalOperations::cancel_device_recovery>(N),
};

// Operations missing from kRoutes keep the default Route, with a null run.
constexpr std::array<Route, node::kOperationCount> kTable = [] {
  std::array<Route, node::kOperationCount> table{};
  for (const auto& [index, r] : kRoutes) table[index] = r;
  return table;
}();

Outcome as_failure(std::string message) {
  return tl::unexpected(std::move(message));
}

}  // namespace

Dispatcher::Handled Dispatcher::handle_payload(std::string_view payload) {
  auto request = node::decode_request(payload);
  // When the payload cannot be decoded, the reply is the decoder's message and no request is
  // returned. Nothing can then be held and handled again.
  if (!request) {
    std::string message = request.error().to_string();
    log_line("undecodable request: " + message);
    return {as_failure(std::move(message)), std::nullopt};
  }
  // handle runs before the request is moved into the result, so it still reads a valid request.
  Step step = handle(*request);
  return {std::move(step), std::move(*request)};
}

Step Dispatcher::handle(const node::Request& request) {
  // Indexed by the variant's alternative position, the same index kTable was filled with.
  const Route& r = kTable[request.index()];
  const std::string_view op = node::wire_name(request);
  Step step;
  if (r.run == nullptr) {
    step = as_failure(std::string(op) + " is not available in the development service");
  } else if (r.access == Access::Read) {
    // Read routes run with no transaction, directly on the shared context.
    step = r.run(ctx_, request);
  } else {
    // Network access takes both the profile and network stores; Write takes only the profile.
    const Stores stores = r.access == Access::Network ? Stores::ProfileAndNetwork : Stores::Profile;
    step = write(stores, [&](Context& ctx) { return r.run(ctx, request); });
  }
  // Only failed outcomes are logged; holds and successes are not.
  if (const auto* outcome = std::get_if<Outcome>(&step);
      outcome != nullptr && !outcome->has_value()) {
    log_line(std::string(op) + " failed: " + outcome->error());
  }
  return step;
}

Step Dispatcher::write(Stores stores, const std::function<Step(Context&)>& body) {
  return write(stores, LockWait::Wait, body);
}

Step Dispatcher::write(Stores stores, LockWait wait, const std::function<Step(Context&)>& body) {
  // The slow work a run notes is done with no transaction open, then the
  // handler runs again with its results. A handler that keeps asking for
  // more (what it reads keeps changing under it) does the rest in place on
  // its last run rather than never finishing.
  ctx_.staged.clear();
  // Each run after the first follows the slow work the previous run noted. With kStagedRuns at 4,
  // runs 1 to 3 defer slow work, and from run 4 on the handler does it in place. The loop ends
  // only when a run leaves nothing pending.
  Step step;
  for (int run = 1;; ++run) {
    ctx_.staged.set_deferring(run < kStagedRuns);
    step = write_once(stores, wait, body);
    if (!ctx_.staged.pending()) break;
    ctx_.staged.run_pending();
  }
  // Resets deferral and drops leftovers, so later Read handlers and settle steps do not start with
  // staged state.
  ctx_.staged.set_deferring(false);
  ctx_.staged.clear();
  return step;
}

Step Dispatcher::write_once(Stores stores, LockWait wait,
                            const std::function<Step(Context&)>& body) {
  const bool network = stores == Stores::ProfileAndNetwork;
  // Cleared on every attempt, so busy_ describes only the last write_once.
  busy_ = false;
  ctx_.after_commit.clear();
  ctx_.commit_failure = false;
  const auto before = ctx_.db.total_changes();
  // Each early return below leaves this transaction uncommitted, which discards what the handler
  // wrote.
  auto tx = Transaction::begin(ctx_.db);
  if (!tx) return as_failure(tx.error());
  std::unique_ptr<NetworkTransaction> network_tx;
  if (network) {
    auto begun =
        wait == LockWait::Wait ? ctx_.network.begin_write() : ctx_.network.try_begin_write();
    if (!begun) return as_failure(begun.error());
    if (!*begun) {
      // This lets absorb_network_changes tell a taken lock apart from other failures.
      busy_ = true;
      return as_failure("the network is busy");
    }
    network_tx = std::move(*begun);
  }
  Step step = body(ctx_);
  // Slow work to do first: everything this run did is rolled back.
  if (ctx_.staged.pending()) {
    ctx_.after_commit.clear();
    return step;
  }
  const auto* outcome = std::get_if<Outcome>(&step);
  // A failure rolls back unless the handler set commit_failure. In that case the code falls
  // through, commits, and still returns the failure.
  if (outcome != nullptr && !outcome->has_value() && !ctx_.commit_failure) {
    ctx_.after_commit.clear();
    return step;
  }
  const bool changed = ctx_.db.total_changes() != before;
  const bool network_changed = network_tx && network_tx->wrote();
  // The network commits before the profile. If the network commit fails, the profile transaction
  // is not committed either.
  if (network_tx) {
    if (auto committed = network_tx->commit(); !committed) {
      ctx_.after_commit.clear();
      return as_failure(committed.error());
    }
  }
  if (auto committed = tx->commit(); !committed) {
    ctx_.after_commit.clear();
    return as_failure(committed.error());
  }
  // Callbacks run only after both commits succeed.
  for (auto& then : ctx_.after_commit) then();
  ctx_.after_commit.clear();
  // The clock advances only when rows actually changed, so held readers are not woken by writes
  // that changed nothing.
  if (changed || network_changed) ctx_.clock.advance();
  return step;
}

Outcome Dispatcher::settle() {
  return settle(LockWait::Wait);
}

Outcome Dispatcher::settle(LockWait wait) {
  // Steps run in order, and the first failing step stops the rest.
  for (const auto& s : network_interest::settle_steps()) {
    // Most steps have nothing to do most of the time; finding that out
    // needs no transaction, and none is taken.
    auto due = s.due(ctx_);
    if (!due) return tl::unexpected(due.error());
    if (!*due) continue;
    Step step = write(s.network ? Stores::ProfileAndNetwork : Stores::Profile, wait,
                      [&](Context& ctx) { return Step(s.run(ctx)); });
    // A failed step returns its outcome at once. A busy lock has already set busy_ for the caller
    // to see.
    if (auto* outcome = std::get_if<Outcome>(&step); outcome != nullptr && !*outcome) {
      return std::move(*outcome);
    }
  }
  // Returns an empty JSON object when every due step succeeded.
  return std::string("{}");
}

void Dispatcher::absorb_network_changes() {
  auto changes = ctx_.network.foreign_changes();
  if (!changes) {
    log_line("cannot read the network's changes: " + changes.error());
    return;
  }
  // A settle owed from an earlier busy attempt goes ahead even when no new change concerns this
  // service; that is how retries happen.
  bool concerned = settle_owed_;
  for (const NetworkChange& change : *changes) {
    // Scanning stops at the first change that concerns this service.
    if (concerned) break;
    concerned = network_interest::concerns(ctx_, change);
  }
  if (!concerned) return;
  // The event loop never waits here for another service's write: a step
  // that finds the network busy is tried again a moment later.
  auto settled = settle(LockWait::DoNotWait);
  if (!settled && busy_) {
    if (!settle_owed_) log_line(std::string(kSettleBusyLine));
    settle_owed_ = true;
    ++settle_retries_;
    if (settle_retries_ <= kSettleRetries) {
      // The delay doubles from 5 ms and is capped at 500 ms: 5, 10, 20, 40, 80, 160, 320 ms, then
      // 500 ms for retries 8 to 14. That is about 4.1 s in all. The inner min keeps the shift at
      // most 10.
      const auto delay =
          std::min(kSettleRetryDelay * (1 << std::min(settle_retries_ - 1, 10)), kSettleRetryCap);
      settle_retry_in_ = delay;
    } else {
      // Left to the next change or the slow poll, which try again.
      log_line("cannot settle with the network: it stayed busy");
      // After 14 busy retries the counters reset. settle_owed_ stays set, so the next poll or
      // change settles again and starts a fresh series.
      settle_retry_in_.reset();
      settle_retries_ = 0;
    }
  } else {
    if (!settled) log_line("cannot settle with the network: " + settled.error());
    // Success or a failure that was not a busy lock ends the owed state, and no retry is
    // scheduled.
    settle_owed_ = false;
    settle_retries_ = 0;
    settle_retry_in_.reset();
  }
  // The replies that depend on the network (status, say) may differ now,
  // whether or not settling wrote anything here.
  ctx_.clock.advance();
}

}  // namespace tovanel::service
