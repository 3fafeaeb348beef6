// One prepared SQLite statement, owned and finalised by this object.
//
// Binding is chained and never fails on its own: a bind error (an index out
// of range, memory exhausted) is remembered and reported by the next step, so
// call sites read as one expression. Columns are read by index after a step
// that returned a row; texts and blobs stay valid until the next step.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "service/base/outcome.h"
#include "store/id.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tovanel::service {

enum class Row : unsigned char { Ready, Done };

class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1, as in SQL.
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const store::Id& id);  // a 16-byte blob
  Statement& bind_blob(int index, std::span<const std::uint8_t> bytes);
  Statement& bind_null(int index);

  // Advances to the next row: Ready when one is available, Done at the end.
  [[nodiscard]] Result<Row> step();
  // Steps to the end, for statements that return no rows.
  [[nodiscard]] Result<void> run();

  [[nodiscard]] std::int64_t integer(int column) const;
  [[nodiscard]] std::string_view text(int column) const;
  [[nodiscard]] std::span<const std::uint8_t> blob(int column) const;
  // A 16-byte blob column as an Id; any other size reads as the zero Id
  // (the schema's CHECK constraints keep them 16 bytes).
  [[nodiscard]] store::Id id(int column) const;
  [[nodiscard]] bool is_null(int column) const;

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  int bind_error_ = 0;
};

// The display text of a failed SQLite call: the store error wording for the
// engine's code (busy, or a storage code), which is what clients see; the
// engine's own message goes to the service log.
[[nodiscard]] std::string engine_failure(sqlite3* db, int code);

}  // namespace tovanel::service
