/*
 * Implements watching, pausing and resuming invitations, and the invitation part of status. Watch,
 * pause and resume first make sure the invitation's row exists through require, which opens it on
 * the spot only for a built-in session. They then update the row and build their reply from the
 * stored row through reply, write_invitation_status and write_state. The state is worked out at
 * reply time rather than stored. write_status reuses the same status writer for the first listed
 * row.
 */
#include "service/operations/invitation_operations.h"

#include "json/codec.h"
#include "service/operations/built_in_sessions.h"
#include "service/operations/shared_sessions.h"
#include "service/store/invitation_rows.h"
#include "service/store/session_rows.h"
#include "store/local/invitation_preview.h"

namespace tovanel::service {

namespace {

// Returned when no row exists for the session, both when replying and when require cannot open the
// session as a built-in one.
constexpr std::string_view kUnknown = "invitation not found; open its link again";

Result<void> write_state(Context& ctx, json::Writer& w, const InvitationRow& row) {
  w.begin_object();
  w.key("kind");
  // A pause wins over availability: a paused invitation reports paused without looking its session
  // up at all.
  if (row.paused) {
    w.string("paused");
  } else {
    // The lookups go built-in sessions, then kept session rows, then shared sessions, and stop at
    // the first one that has the session. A store error from either later lookup aborts the reply
    // instead of reporting denied.
    bool available = BuiltInSessions::by_id(ctx, row.session).has_value();
    if (!available) {
      auto kept = SessionRows::find(ctx.db, row.session);
      if (!kept) return tl::unexpected(kept.error());
      available = kept->has_value();
    }
    if (!available) {
      auto shared = SharedSessions::find(ctx, row.session);
      if (!shared) return tl::unexpected(shared.error());
      available = shared->has_value();
    }
    if (available) {
      w.string("ready");
    } else {
      w.string("denied");
      w.key("message");
      w.string("This session is no longer shared.");
    }
  }
  w.end_object();
  return {};
}

Result<void> write_invitation_status(Context& ctx, json::Writer& w, const InvitationRow& row) {
  w.begin_object();
  w.key("session");
  w.string(row.session);
  w.key("state");
  if (auto r = write_state(ctx, w, row); !r) return r;
  w.end_object();
  return {};
}

Outcome reply(Context& ctx, std::string_view session) {
  auto row = InvitationRows::find(ctx.db, session);
  if (!row) return tl::unexpected(row.error());
  // A missing row is a failure shown to the user, not a store error.
  if (!*row) return fail(std::string(kUnknown));
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("invitation_status");
  if (auto r = write_invitation_status(ctx, w, **row); !r) return tl::unexpected(r.error());
  w.end_object();
  return out;
}

// The invitation must have been opened, except a built-in app's, which is
// opened here.
Result<void> require(Context& ctx, std::string_view session) {
  auto row = InvitationRows::find(ctx.db, session);
  if (!row) return tl::unexpected(row.error());
  // Any existing row is enough, paused or not.
  if (*row) return {};
  const auto built_in = BuiltInSessions::by_id(ctx, session);
  // Only a built-in session may be opened without its link, and its row is created with the
  // built-in's code.
  if (!built_in) return fail(std::string(kUnknown));
  return InvitationRows::open(ctx.db, session, built_in->code);
}

}  // namespace

Outcome InvitationOperations::watch(Context& ctx, const node::WatchInvitation& op) {
  if (auto r = require(ctx, op.session); !r) return tl::unexpected(r.error());
  // touch runs after require, so an invitation just opened for a built-in session is also marked
  // watched before the reply.
  if (auto r = InvitationRows::touch(ctx.db, op.session); !r) return tl::unexpected(r.error());
  return reply(ctx, op.session);
}

Outcome InvitationOperations::pause(Context& ctx, const node::PauseInvitation& op) {
  if (auto r = require(ctx, op.session); !r) return tl::unexpected(r.error());
  // Unlike resume, pausing does not touch the row, so it leaves unchanged which invitation was
  // watched last.
  if (auto r = InvitationRows::set_paused(ctx.db, op.session, true); !r) {
    return tl::unexpected(r.error());
  }
  return reply(ctx, op.session);
}

Outcome InvitationOperations::resume(Context& ctx, const node::ResumeInvitation& op) {
  if (auto r = require(ctx, op.session); !r) return tl::unexpected(r.error());
  if (auto r = InvitationRows::set_paused(ctx.db, op.session, false); !r) {
    return tl::unexpected(r.error());
  }
  if (auto r = InvitationRows::touch(ctx.db, op.session); !r) return tl::unexpected(r.error());
  return reply(ctx, op.session);
}

Result<void> InvitationOperations::write_status(Context& ctx, json::Writer& w) {
  auto rows = InvitationRows::list(ctx.db);
  if (!rows) return tl::unexpected(rows.error());
  w.key("invitations");
  w.begin_array();
  for (const InvitationRow& row : *rows) {
    auto shared = SharedSessions::find(ctx, row.session);
    if (!shared) return tl::unexpected(shared.error());
    std::optional<store::ReceivedInvitation> received;
    // received is filled only when the session is found among shared sessions; the third preview
    // field is always false here.
    if (*shared) received = store::ReceivedInvitation{(*shared)->record, (*shared)->root_name};
    json::Codec<store::InvitationPreview>::encode(
        w, store::InvitationPreview{row.session, row.paused, false, std::move(received)});
  }
  w.end_array();
  w.key("invitation_status");
  // An empty list gives a null invitation_status. Otherwise the first row's status object is
  // written, the same one reply wraps.
  if (rows->empty()) {
    w.null();
  } else if (auto r = write_invitation_status(ctx, w, rows->front()); !r) {
    return r;
  }
  return {};
}

}  // namespace tovanel::service
