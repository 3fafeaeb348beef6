// The service's SQLite database: one connection, used by the event loop's
// thread only.
//
// Opening sets the durability rules every caller relies on: write-ahead
// logging, synchronous commits (an acknowledged commit survives a killed
// process), foreign keys enforced, and a busy timeout so that a second
// process reading the file (a test, a person with the sqlite shell) does not
// make requests fail at once.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "service/base/outcome.h"
#include "service/store/statement.h"

struct sqlite3;

namespace tovanel::service {

class Database {
 public:
  // Opens (creating when missing) the database file at `path`, mode 0600.
  // `busy_timeout` is how long a statement waits for another connection's
  // lock before it fails as busy.
  [[nodiscard]] static Result<Database> open(
      const std::filesystem::path& path,
      std::chrono::milliseconds busy_timeout = std::chrono::milliseconds(2000));

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  // Closes the connection; the WAL is checkpointed by SQLite on close.
  ~Database();

  // Runs one or more statements that return no rows.
  [[nodiscard]] Result<void> exec(const char* sql);
  [[nodiscard]] Result<Statement> prepare(std::string_view sql);

  [[nodiscard]] std::int64_t changes() const;
  // Rows changed by this connection since it opened: equal readings mean
  // nothing was written in between.
  [[nodiscard]] std::int64_t total_changes() const;
  [[nodiscard]] sqlite3* handle() const { return db_; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

}  // namespace tovanel::service
