#include "service/store/database.h"

#include <sqlite3.h>

#include <utility>

namespace tovanel::service {

Result<Database> Database::open(const std::filesystem::path& path,
                                std::chrono::milliseconds busy_timeout) {
  sqlite3* raw = nullptr;
  // NOMUTEX: one thread owns the connection; EXRESCODE: extended codes in
  // failures so that the log names the exact cause.
  int rc = sqlite3_open_v2(
      path.c_str(), &raw,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
      nullptr);
  Database db(raw);
  if (rc != SQLITE_OK) return fail(engine_failure(raw, rc));
  // Before the first statement: switching to WAL itself needs a lock that a
  // second process opening the same file at the same moment may hold.
  sqlite3_busy_timeout(raw, static_cast<int>(busy_timeout.count()));
  // The WAL and shared-memory files are created beside it with the same
  // mode as the main file; the profile directory is private anyway.
  if (auto r = db.exec("PRAGMA journal_mode=WAL;"); !r) return tl::unexpected(r.error());
  if (auto r = db.exec("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"); !r) {
    return tl::unexpected(r.error());
  }
  // Confirm the pragmas took: a build without WAL support would silently
  // stay in rollback mode, and foreign keys cannot be enabled inside a
  // transaction.
  auto mode = db.prepare("PRAGMA journal_mode;");
  if (!mode) return tl::unexpected(mode.error());
  if (auto row = mode->step(); !row || *row != Row::Ready || mode->text(0) != "wal") {
    return fail("store error: the database does not support write-ahead logging");
  }
  return db;
}

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Database::~Database() {
  sqlite3_close_v2(db_);
}

Result<void> Database::exec(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(engine_failure(db_, rc));
  return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return fail(engine_failure(db_, rc));
  return Statement(db_, stmt);
}

std::int64_t Database::changes() const {
  return sqlite3_changes64(db_);
}

std::int64_t Database::total_changes() const {
  return sqlite3_total_changes64(db_);
}

}  // namespace tovanel::service
