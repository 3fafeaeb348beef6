// Sessions shared between the machine's profiles, as the network keeps
// them: each session's catalog record (one record for every profile that
// keeps the session), the names a joining profile shows before it has the
// session, and the app state all of them see.
//
// An abstract store so that the session operations do not depend on where
// the network lives: the development service keeps it in the shared SQLite
// file (SqliteSharedSessionStore). Every method runs inside the caller's
// network transaction, except reads, which may run outside one; the
// mutating ones note the change under the session so that every service
// keeping it hears of it. The session's code never reaches the network: a
// profile learns it from the link, and the identifier follows from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/base/outcome.h"
#include "store/catalog.h"

namespace tovanel::service {

struct SharedSession {
  store::Session record;
  std::string build_name;  // the display name of the record's build
  std::string root_name;   // the name of the record's root volume
};

class SharedSessionStore {
 public:
  virtual ~SharedSessionStore() = default;

  [[nodiscard]] virtual Result<std::optional<SharedSession>> session(std::string_view id) = 0;
  // Adds a session with its first state.
  [[nodiscard]] virtual Result<void> add(const SharedSession& session, std::string_view state) = 0;
  // Replaces a known session's record and names; its state stays.
  [[nodiscard]] virtual Result<void> update(const SharedSession& session) = 0;
  // The state of a shared session; none when the session is not shared.
  [[nodiscard]] virtual Result<std::optional<std::string>> state(std::string_view id) = 0;
  [[nodiscard]] virtual Result<void> set_state(std::string_view id, std::string_view state) = 0;

 protected:
  SharedSessionStore() = default;
  SharedSessionStore(const SharedSessionStore&) = default;
  SharedSessionStore& operator=(const SharedSessionStore&) = default;
};

}  // namespace tovanel::service
