// Moving a deployment session to the build its deployment publishes now,
// and a shared session to the build its creator moved it to.
//
// A session that follows a deployment moves to the latest publication when
// it starts and when asked to check for updates; a profile that joined a
// shared session follows the creator's build the same way. A build that declares
// personal-volume access (package/personal_access_declaration.h) needs the
// user's review for that exact build first: until the profile has recorded
// one, the session stays on its build and its presentation's `update` says
// {"kind":"consent","message":…,"build_id":<the new build>}. Any review
// settles it, even one that grants nothing: the user has decided. A
// pending update that needs no review is shown as {"kind":"available",…}
// while the session runs, and is installed by check-updates or the next
// start.
#pragma once

#include <optional>
#include <string>

#include "node/records.h"
#include "service/operations/context.h"
#include "service/store/session_rows.h"

namespace tovanel::service {

struct PendingUpdate {
  std::string build;
  std::string build_name;
  bool needs_consent = false;
  // The build comes from the network (the creator moved a shared session);
  // installing it copies its bundle here first.
  bool from_network = false;
};

class SessionUpdates {
 public:
  // The build a deployment session would move to, when its deployment
  // publishes a stored build other than the session's; for a session shared
  // by another profile, the build its creator moved it to. Nothing for a
  // deleted deployment or one with nothing published.
  [[nodiscard]] static Result<std::optional<PendingUpdate>> pending(Context& ctx,
                                                                    const SessionRow& row);
  // The presentation's `update` member for a pending update.
  [[nodiscard]] static node::UpdateNotice notice(const PendingUpdate& update);
  // Moves the session to the update's build in the store and in `row`, and
  // logs it. The caller has checked that no review is missing.
  [[nodiscard]] static Result<void> install(Context& ctx, SessionRow& row,
                                            const PendingUpdate& update);
};

}  // namespace tovanel::service
