// Compact JSON writer: no white space, members in the order they are written.
//
// The writer appends to a caller-owned string and places commas and colons
// itself; the caller only states structure. Text is written as UTF-8 with the
// escapes JSON requires (quote, backslash, control characters); a byte
// sequence that is not valid UTF-8 is written as U+FFFD so the output is
// always valid JSON. Non-finite doubles are written as `null`; integers are
// exact. Misuse (a value where a key is due, unbalanced ends) is a programming
// error and is caught by assertions in debug builds only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace tovanel::json {

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The name of the next object member.
  void key(std::string_view name);

  void null();
  void boolean(bool v);
  void i64(std::int64_t v);
  void u64(std::uint64_t v);
  void f64(double v);
  void string(std::string_view v);
  // A complete, already-encoded JSON value, copied unchanged.
  void raw(std::string_view json);
  // A parsed value, written compactly.
  void value(const Value& v);

 private:
  void before_value();

  std::string& out_;
  // One entry per open container: true until its first element is written.
  std::vector<bool> first_;
  bool after_key_ = false;
};

// Appends `text` as a JSON string literal (quotes included).
void write_string(std::string& out, std::string_view text);
// Appends the shortest text that reads back as exactly `v`; integral values
// keep a ".0" so that they read back as doubles. Non-finite values: "null".
void write_double(std::string& out, double v);

// The compact encoding of a parsed value.
[[nodiscard]] std::string encode(const Value& v);

}  // namespace tovanel::json
