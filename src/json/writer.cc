/*
 * Serializes JSON compactly into a caller-owned string. Writer keeps one first-element flag per
 * open container plus after_key_, so before_value knows whether a comma is due; key writes its own
 * comma and sets after_key_ so that the value after it adds none. write_string copies unescaped
 * runs in bulk using a 256-entry byte class table, and write_double prints the shortest round-trip
 * form. value walks a parsed tree recursively, expanding packed Bytes back into integer arrays,
 * and encode wraps it for a fresh string.
 */
#include "json/writer.h"

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>

#include "base/utf8.h"

namespace tovanel::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// 0: copy; 1: needs an escape; 2: start of a multi-byte sequence.
constexpr auto kEscapeClass = [] {
  // Control bytes, quote and backslash need escapes; every byte from 0x80 up starts a UTF-8 check;
  // 0x7F stays class 0 and is copied as is.
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}();

}  // namespace

void write_string(std::string& out, std::string_view text) {
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  // run marks the first byte not yet appended; it is flushed before each escape or replacement and
  // once at the end.
  const auto* run = p;
  while (p < end) {
    std::uint8_t cls = kEscapeClass[*p];
    if (cls == 0) {
      ++p;
      continue;
    }
    if (cls == 2) {
      // A nonzero length keeps the whole sequence in the current run; zero replaces only this one
      // byte, so 0xC3 followed by 'A' becomes U+FFFD then 'A'.
      std::size_t n = base::utf8_sequence_length(p, end);
      if (n != 0) {
        p += n;
        continue;
      }
      out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
      // The three UTF-8 bytes of U+FFFD.
      out.append("\xEF\xBF\xBD");
      run = ++p;
      continue;
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    switch (*p) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[*p >> 4], kHex[*p & 0xF]};
        out.append(esc, 6);
      }
    }
    run = ++p;
  }
  out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
  out.push_back('"');
}

void write_double(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  char buf[32];
  // Without a format argument, to_chars produces the shortest text that reads back as exactly v.
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;  // 32 bytes always hold the shortest form of a double
  std::string_view text(buf, static_cast<std::size_t>(ptr - buf));
  out.append(text);
  // 3.0 prints as "3" and gains ".0"; 1e+21 already holds an 'e' and is left alone.
  if (text.find_first_of(".eE") == std::string_view::npos) out.append(".0");
}

void Writer::before_value() {
  // The value right after a key needs no comma; key already placed it.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // At top level first_ is empty, so no comma is written.
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  first_.push_back(true);
}

void Writer::end_object() {
  // Checked only in debug builds; a release build with unbalanced calls pops an empty vector.
  assert(!first_.empty() && !after_key_);
  first_.pop_back();
  out_.push_back('}');
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  first_.push_back(true);
}

void Writer::end_array() {
  assert(!first_.empty());
  first_.pop_back();
  out_.push_back(']');
}

// key emits the comma itself because before_value is skipped for the value that follows.
void Writer::key(std::string_view name) {
  assert(!first_.empty() && !after_key_);
  if (!first_.back()) out_.push_back(',');
  first_.back() = false;
  write_string(out_, name);
  out_.push_back(':');
  after_key_ = true;
}

void Writer::null() {
  before_value();
  out_.append("null");
}

void Writer::boolean(bool v) {
  before_value();
  out_.append(v ? "true" : "false");
}

void Writer::i64(std::int64_t v) {
  before_value();
  // 24 bytes hold the longest int64, "-9223372036854775808", which is 20 characters.
  char buf[24];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  out_.append(buf, ptr);
}

void Writer::u64(std::uint64_t v) {
  before_value();
  char buf[24];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  out_.append(buf, ptr);
}

void Writer::f64(double v) {
  before_value();
  write_double(out_, v);
}

void Writer::string(std::string_view v) {
  before_value();
  write_string(out_, v);
}

// No escaping or checking happens; the text must already be one complete JSON value.
void Writer::raw(std::string_view json) {
  before_value();
  out_.append(json);
}

void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      null();
      return;
    case Kind::Bool:
      boolean(v.boolean());
      return;
    case Kind::Int:
      i64(v.int_value());
      return;
    case Kind::UInt:
      u64(v.uint_value());
      return;
    case Kind::Double:
      f64(v.double_value());
      return;
    case Kind::String:
      string(v.string());
      return;
    case Kind::Array:
      // Depth is bounded by the reader's limit, so recursion is safe here.
      begin_array();
      for (const Value& item : v.items()) value(item);
      end_array();
      return;
    case Kind::Bytes:
      begin_array();
      // Each byte is written as an unsigned integer, so a packed array prints exactly like the
      // array it was read from.
      for (std::uint8_t b : v.bytes()) u64(b);
      end_array();
      return;
    case Kind::Object:
      begin_object();
      for (const Member& m : v.members()) {
        key(m.key());
        value(m.value);
      }
      end_object();
      return;
  }
}

std::string encode(const Value& v) {
  std::string out;
  Writer w(out);
  w.value(v);
  return out;
}

}  // namespace tovanel::json
