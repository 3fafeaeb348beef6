// Sessions as every profile of the network sees them.
//
// A session is put in the network when it is made and each time its
// profile starts it or hands out its link: its record, the names of its
// build and root, its app state and, for an app that is not built in, its
// bundle (in the network directory's "builds", as a build store keeps it).
// From then on its app state lives in the network only, so every profile
// that keeps the session reads and changes the same state, and each change
// wakes the other profiles' change waiters. A profile that opens the
// session's link adopts it: the bundle, the session's volumes (under their
// shared identities, owned by the creator) and a row of its own, with the
// code from the link.
//
// Sessions made before the network existed keep their state in the profile
// until they are put in the network; either way load_state and save_state
// find it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/network/shared_session_store.h"
#include "service/operations/context.h"
#include "service/store/session_rows.h"

namespace tovanel::service {

class SharedSessions {
 public:
  // How a publication meets a network record that moved on since this
  // profile's copy of it (another device of the creator's account moved
  // the session).
  enum class Publish : unsigned char {
    // Only a copy that descends from the network's record replaces it: a
    // stale copy changes nothing and follows the record instead, as any
    // joined profile does (SessionUpdates).
    IfCurrent,
    // The user's own new choice, made on this device now: it replaces the
    // record whatever it holds.
    Replace,
  };

  // Inside profile and network transactions. The state is only copied the
  // first time; the record is refreshed when this profile's account created
  // the session (another account's view of it never overwrites it), so a
  // new build or the creator's account after signing in reaches the others.
  // `row.revision` (here and in the store) becomes the revision the network
  // holds for it, once the record is the row's.
  [[nodiscard]] static Result<void> publish(Context& ctx, SessionRow& row,
                                            Publish how = Publish::IfCurrent);
  [[nodiscard]] static Result<std::optional<SharedSession>> find(Context& ctx, std::string_view id);
  // Replaces `row.state` with the network's state when the session is there.
  [[nodiscard]] static Result<void> load_state(Context& ctx, SessionRow& row);
  [[nodiscard]] static Result<void> save_state(Context& ctx, const SessionRow& row);
  // Makes a session of the network available in this profile, under `code`
  // (its link's); nothing when the network has no such session. "the app of
  // this session is not available on this device" when its bundle is
  // missing from the network.
  [[nodiscard]] static Result<std::optional<SessionRow>> adopt(Context& ctx, std::string_view id,
                                                               std::string_view code);
  // The build the network's record of this profile's session names, when
  // it differs from the row's: the creator moved the session to another
  // build. Nothing for a session that is not shared, or whose row is a copy
  // made before the network existed.
  [[nodiscard]] static Result<std::optional<SharedSession>> moved(Context& ctx,
                                                                  const SessionRow& row);
  // The personal access a build in the network's build store declares.
  [[nodiscard]] static Result<package::PersonalAccess> shared_personal_access(
      Context& ctx, std::string_view build);
  // Makes a build of the network's build store one of this profile's (a
  // build known here already stays as it is); returns its display name.
  // "the app of this session is not available on this device" when the
  // network does not have it either.
  [[nodiscard]] static Result<std::string> fetch_build(Context& ctx, const std::string& build);
  // Whether the network's build store holds the build.
  [[nodiscard]] static bool has_shared_build(Context& ctx, std::string_view build);

  // Whether a change of the shared session `id` changes what this profile
  // shows: it keeps the session or has an invitation to it open.
  [[nodiscard]] static bool concerns(const Context& ctx, std::string_view id);
};

}  // namespace tovanel::service
