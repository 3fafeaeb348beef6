/*
 * Answers the local status queries. status builds one JSON object in a fixed order: sessions,
 * volumes of kind 0 in position order, the sign-in and invitation members, then device_recovery.
 * wait_changes holds the request until the change clock moves past the client's value.
 */
#include "service/operations/status_operations.h"

#include "json/codec.h"
#include "json/writer.h"
#include "service/operations/device_approval_operations.h"
#include "service/operations/invitation_operations.h"
#include "service/operations/sign_in_operations.h"
#include "service/store/session_rows.h"

namespace tovanel::service {

Outcome StatusOperations::protocol(Context&, const node::LocalProtocol&) {
  return std::string(R"({"protocol":1})");
}

Outcome StatusOperations::status(Context& ctx, const node::Status&) {
  auto sessions = SessionRows::list(ctx.db);
  if (!sessions) return tl::unexpected(sessions.error());
  auto volumes = ctx.db.prepare("SELECT id, name FROM volumes WHERE kind = 0 ORDER BY position");
  if (!volumes) return tl::unexpected(volumes.error());

  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("sessions");
  json::Codec<std::vector<store::Session>>::encode(w, *sessions);
  w.key("volumes");
  w.begin_array();
  // Steps until Row::Done; an error at any row fails the whole reply.
  for (;;) {
    auto row = volumes->step();
    if (!row) return tl::unexpected(row.error());
    if (*row == Row::Done) break;
    w.begin_object();
    w.key("id");
    w.string(volumes->id(0).to_string());
    w.key("name");
    w.string(volumes->text(1));
    w.end_object();
  }
  w.end_array();
  if (auto r = SignInOperations::write_status(ctx, w); !r) return tl::unexpected(r.error());
  if (auto r = InvitationOperations::write_status(ctx, w); !r) return tl::unexpected(r.error());
  w.key("device_recovery");
  if (auto r = DeviceApprovalOperations::write_device_recovery(ctx, w); !r) {
    return tl::unexpected(r.error());
  }
  w.end_object();
  return out;
}

Step StatusOperations::wait_changes(Context& ctx, const node::WaitChanges& op) {
  // Hold keeps the request waiting; otherwise the reply is the clock's current value as JSON.
  if (ctx.clock.decide(op.after) == ChangeWaitDecision::Hold) return Hold{};
  return Outcome(json::to_json(ctx.clock.current()));
}

Outcome StatusOperations::sync(Context&, const node::Sync&) {
  return std::string(R"({"synced":true})");
}

Outcome StatusOperations::transfer_status(Context&, const node::TransferStatus&) {
  // Builds are local files here: nothing is ever being fetched.
  return std::string(R"({"transfer":null})");
}

}  // namespace tovanel::service
