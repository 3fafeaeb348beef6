// Watching, pausing and resuming the invitations this profile has opened,
// and what `status` says about them.
//
// Each reply is {"invitation_status":{"session":<id>,"state":<state>}},
// where the state is {"kind":"paused"} for a paused invitation,
// {"kind":"ready"} for one that can be joined, and {"kind":"denied",
// "message":…} for one whose session is no longer shared. `status` lists
// the open invitations as invitation previews, the most recently watched
// first, and gives that one's state as its `invitation_status` (null when
// there is none).
#pragma once

#include "json/writer.h"
#include "node/request.h"
#include "service/operations/context.h"

namespace tovanel::service {

class InvitationOperations {
 public:
  // Makes the invitation the latest watched and reports its state. A
  // built-in app's session may be watched without opening its link first.
  [[nodiscard]] static Outcome watch(Context& ctx, const node::WatchInvitation& op);
  [[nodiscard]] static Outcome pause(Context& ctx, const node::PauseInvitation& op);
  [[nodiscard]] static Outcome resume(Context& ctx, const node::ResumeInvitation& op);

  // Writes status's `invitations` and `invitation_status` members.
  [[nodiscard]] static Result<void> write_status(Context& ctx, json::Writer& w);
};

}  // namespace tovanel::service
