// Sessions as the database keeps them, and their log lines.
//
// A session's log holds the lines of its current run (its `instance`); a new
// run starts an empty log. At most kMaxLogLines recent lines are kept; older
// ones are dropped and counted as dropped by readers that fall behind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/store/database.h"
#include "store/catalog.h"

namespace tovanel::service {

inline constexpr std::int64_t kMaxLogLines = 1000;
inline constexpr std::size_t kMaxSessions = 256;

struct SessionRow {
  store::Session record;
  std::string code;  // the session code's text: a secret, never logged
  bool running = false;
  std::int64_t instance = 0;
  std::string state;
  std::string build_name;  // the display name of the resolved build
  // The revision of the network's record of the session that this copy
  // descends from (SharedSession::revision).
  std::int64_t revision = 1;
};

struct LogPage {
  std::int64_t first = 0;  // the oldest kept line's number
  std::int64_t end = 0;    // one past the newest line's number
  std::vector<std::string> lines;
};

class SessionRows {
 public:
  // "session not found" when there is none with this identifier.
  [[nodiscard]] static Result<SessionRow> load(Database& db, std::string_view id);
  [[nodiscard]] static Result<std::optional<SessionRow>> find(Database& db, std::string_view id);
  // Every session, in the user's order.
  [[nodiscard]] static Result<std::vector<store::Session>> list(Database& db);
  [[nodiscard]] static Result<std::int64_t> count(Database& db);

  // Adds a new session at the end of the order. "resource limit exceeded"
  // beyond kMaxSessions.
  [[nodiscard]] static Result<void> insert(Database& db, const SessionRow& row);
  // Records that the session's copy descends from the network's `revision`.
  [[nodiscard]] static Result<void> set_revision(Database& db, std::string_view id,
                                                 std::int64_t revision);

  [[nodiscard]] static Result<void> append_log(Database& db, std::string_view id,
                                               std::string_view line);
  // Lines from number `from` on, at most `limit` of them.
  [[nodiscard]] static Result<LogPage> logs(Database& db, std::string_view id, std::int64_t from,
                                            std::int64_t limit);
  // The last `count` lines.
  [[nodiscard]] static Result<std::vector<std::string>> recent_logs(Database& db,
                                                                    std::string_view id,
                                                                    std::int64_t count);
};

}  // namespace tovanel::service
