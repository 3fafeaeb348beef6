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

#include <cstdint>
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
  // Counts the record's accepted publications: 1 when added, one more with
  // each accepted update. Filled in by reads; add and update ignore it.
  std::int64_t revision = 1;
};

// What an update did to the network's record.
enum class RecordUpdate : unsigned char {
  Applied,  // the record is the publisher's now, one revision on
  Stale,    // the record moved on since the publisher's copy: nothing changed
};

class SharedSessionStore {
 public:
  virtual ~SharedSessionStore() = default;

  [[nodiscard]] virtual Result<std::optional<SharedSession>> session(std::string_view id) = 0;
  // Adds a session with its first state, at revision 1.
  [[nodiscard]] virtual Result<void> add(const SharedSession& session, std::string_view state) = 0;
  // Replaces a known session's record and names (its state stays) when the
  // network's revision is still `from`, the one the publisher's copy
  // descends from, and moves the revision on by one. A copy made before
  // someone else's update would undo it: then nothing changes (no change is
  // noted either) and the answer is Stale, as it is for a session the
  // network does not have.
  [[nodiscard]] virtual Result<RecordUpdate> update(const SharedSession& session,
                                                    std::int64_t from) = 0;
  // The state of a shared session; none when the session is not shared.
  [[nodiscard]] virtual Result<std::optional<std::string>> state(std::string_view id) = 0;
  [[nodiscard]] virtual Result<void> set_state(std::string_view id, std::string_view state) = 0;

 protected:
  SharedSessionStore() = default;
  SharedSessionStore(const SharedSessionStore&) = default;
  SharedSessionStore& operator=(const SharedSessionStore&) = default;
};

}  // namespace tovanel::service
