/*
 * Wraps one sqlite3_stmt. bind keeps only the first failing SQLite code in bind_error_, and step
 * reports it before executing anything, so a chain of binds is checked once. step maps SQLITE_ROW
 * and SQLITE_DONE to Row values and every other code through engine_failure; run repeats step
 * until Done. Column readers return views into SQLite's row buffers.
 */
#include "service/store/statement.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

#include "service/base/service_log.h"
#include "store/error.h"

namespace tovanel::service {

// Classifies by the primary code in the low byte of an extended code. For example,
// SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF = 5 is SQLITE_BUSY, so it reads as busy. Codes that
// are not busy, locked, corrupt or not-a-database keep their full value in the storage error. With
// no connection, the engine's generic text for the code is logged.
std::string engine_failure(sqlite3* db, int code) {
  log_line(std::string("database: ") + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code)));
  const int primary = code & 0xFF;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    return store::Error::store(store::kvdb::Error(store::kvdb::ErrorKind::Busy)).to_string();
  }
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
    return store::Error::corrupt().to_string();
  return store::Error::store(store::kvdb::Error::storage(code)).to_string();
}

// The source's pointer becomes null, so its destructor's sqlite3_finalize does nothing and the
// statement is finalised only once.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), bind_error_(other.bind_error_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // Finalises the statement this object held before taking over the other's.
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
    bind_error_ = other.bind_error_;
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK && bind_error_ == 0) bind_error_ = rc;
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT: SQLite copies the text, so temporaries may be bound.
  // A null pointer would bind SQL NULL; an empty text must stay a text.
  int rc = sqlite3_bind_text64(stmt_, index, text.data() != nullptr ? text.data() : "", text.size(),
                               SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK && bind_error_ == 0) bind_error_ = rc;
  return *this;
}

Statement& Statement::bind(int index, const store::Id& id) {
  return bind_blob(index, std::span<const std::uint8_t>(id.bytes()));
}

Statement& Statement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
  // A zero-length blob must still be a blob, not NULL: give SQLite a valid
  // pointer.
  static const std::uint8_t empty = 0;
  int rc = sqlite3_bind_blob64(stmt_, index, bytes.empty() ? &empty : bytes.data(), bytes.size(),
                               SQLITE_TRANSIENT);
  if (rc != SQLITE_OK && bind_error_ == 0) bind_error_ = rc;
  return *this;
}

Statement& Statement::bind_null(int index) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK && bind_error_ == 0) bind_error_ = rc;
  return *this;
}

// A remembered bind error stops the statement from running at all.
Result<Row> Statement::step() {
  if (bind_error_ != 0) return fail(engine_failure(db_, bind_error_));
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return Row::Ready;
  if (rc == SQLITE_DONE) return Row::Done;
  return fail(engine_failure(db_, rc));
}

Result<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return tl::unexpected(std::move(row.error()));
    if (*row == Row::Done) return {};
  }
}

std::int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

// The text pointer is fetched before the byte count, so the count is that of the text form. A NULL
// column reads as an empty view.
std::string_view Statement::text(int column) const {
  const auto* p = sqlite3_column_text(stmt_, column);
  int n = sqlite3_column_bytes(stmt_, column);
  if (p == nullptr) return {};
  return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)};
}

std::span<const std::uint8_t> Statement::blob(int column) const {
  const void* p = sqlite3_column_blob(stmt_, column);
  int n = sqlite3_column_bytes(stmt_, column);
  if (p == nullptr) return {};
  return {static_cast<const std::uint8_t*>(p), static_cast<std::size_t>(n)};
}

// A NULL column has an empty blob, so it also yields the default Id.
store::Id Statement::id(int column) const {
  auto bytes = blob(column);
  store::Id::Bytes out{};
  if (bytes.size() != out.size()) return {};
  std::memcpy(out.data(), bytes.data(), out.size());
  return store::Id::from_bytes(out);
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

}  // namespace tovanel::service
