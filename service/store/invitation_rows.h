// The invitations this profile has opened and not joined yet: the session
// each names, the code from its link (a secret, never logged), whether the
// user paused it, and when it was last looked at. The most recently watched
// comes first.
//
// At most kMaxInvitations are kept; opening another forgets the one looked
// at longest ago.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/store/database.h"

namespace tovanel::service {

inline constexpr std::size_t kMaxInvitations = 32;

struct InvitationRow {
  std::string session;
  std::string code;
  bool paused = false;
};

class InvitationRows {
 public:
  // Records an opened invitation, or marks a known one as the latest
  // watched (its paused flag stays).
  [[nodiscard]] static Result<void> open(Database& db, std::string_view session,
                                         std::string_view code);
  [[nodiscard]] static Result<std::optional<InvitationRow>> find(Database& db,
                                                                 std::string_view session);
  // Most recently watched first.
  [[nodiscard]] static Result<std::vector<InvitationRow>> list(Database& db);
  [[nodiscard]] static Result<void> set_paused(Database& db, std::string_view session, bool paused);
  // Makes a known invitation the latest watched; nothing when it already is.
  [[nodiscard]] static Result<void> touch(Database& db, std::string_view session);
  // Forgets the invitation (it was joined).
  [[nodiscard]] static Result<void> remove(Database& db, std::string_view session);
};

}  // namespace tovanel::service
