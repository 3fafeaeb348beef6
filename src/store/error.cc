/*
 * Renders store errors and the kvdb engine errors they may wrap as display text and debug text,
 * using tables indexed by the kind enums. A store error's display text is its kind's prefix, then
 * its own text or the wrapped engine error's text, then its kind's suffix. Debug text is the kind
 * name, with the detail in parentheses where there is one. System is the only kind whose text is
 * kept in owned_; the other kinds use static_. Equality compares kinds and then either the engine
 * errors or the texts.
 */
#include "store/error.h"

#include <array>
#include <cstdio>

namespace tovanel::store {
namespace {

// name is the kind's debug name; text is its display text.
struct EngineKindInfo {
  std::string_view name;
  std::string_view text;
};

// Indexed by kvdb::ErrorKind.
constexpr std::array<EngineKindInfo, kvdb::kErrorKindCount> kEngineKinds{{
    {"NotFound", "not found"},
    {"Exists", "database already exists"},
    {"InvalidArgument", "invalid argument"},
    {"InvalidKey", "invalid key"},
    {"KeySize", "key too large"},
    {"ValueSize", "value too large"},
    {"ReadOnly", "read-only transaction"},
    {"Busy", "write transaction already active"},
    {"Corrupt", "corrupt database"},
    {"Version", "incompatible database version"},
    {"Mode", "operation not supported in this database mode"},
    {"HashKeyMismatch", "replica hash keys differ"},
    {"BranchFactorMismatch", "replica branching factors differ"},
    {"Protocol", "malformed sync message"},
    {"Remote", "remote peer error"},
    {"Capacity", "capacity exceeded"},
    {"ClockExhausted", "logical clock exhausted"},
    {"Storage", "storage backend error "},
}};

// Every display text is prefix + payload + suffix, where the payload is the
// kind's text (or the engine error's text for `Store`); the payload-less
// kinds are all prefix.
struct KindInfo {
  // The kind's name as shown in debug text.
  std::string_view name;
  // Put in front of the error's own text.
  std::string_view prefix;
  // Put after the error's own text.
  std::string_view suffix;
};

// Indexed by ErrorKind.
constexpr std::array<KindInfo, kErrorKindCount> kKinds{{
    {"Store", "store error: ", ""},
    {"NotFound", "", " not found"},
    {"AlreadyExists", "", " already exists"},
    {"AccessDenied", "access denied: ", ""},
    {"InvalidInput", "", ""},
    {"Corrupt", "corrupt Halvenreach store", ""},
    {"LocalContention", "", ""},
    {"LimitExceeded", "resource limit exceeded", ""},
    {"System", "", ""},
}};

// A quoted text with quotes, backslashes and control characters escaped, for
// debug renderings.
std::string quoted(std::string_view text) {
  // Quotes, backslashes, newline, carriage return and tab get short escapes; the default case
  // handles the rest.
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

namespace kvdb {

std::string_view kind_name(ErrorKind kind) {
  return kEngineKinds[static_cast<std::size_t>(kind)].name;
}

std::string Error::to_string() const {
  std::string out(kEngineKinds[static_cast<std::size_t>(kind_)].text);
  // The table's Storage text ends in a space, so code 5 gives "storage backend error 5".
  if (kind_ == ErrorKind::Storage) out += std::to_string(code_);
  return out;
}

std::string Error::debug_string() const {
  std::string out(kind_name(kind_));
  // Storage with code 5 renders as "Storage(5)".
  if (kind_ == ErrorKind::Storage) out += "(" + std::to_string(code_) + ")";
  return out;
}

}  // namespace kvdb

std::string_view kind_name(ErrorKind kind) {
  return kKinds[static_cast<std::size_t>(kind)].name;
}

// A Store error keeps the engine error and has no text of its own.
Error Error::store(kvdb::Error engine) {
  Error e(ErrorKind::Store, {});
  e.engine_ = engine;
  return e;
}
Error Error::not_found(StaticText what) {
  return {ErrorKind::NotFound, what.view()};
}
Error Error::already_exists(StaticText what) {
  return {ErrorKind::AlreadyExists, what.view()};
}
Error Error::access_denied(StaticText reason) {
  return {ErrorKind::AccessDenied, reason.view()};
}
Error Error::invalid_input(StaticText message) {
  return {ErrorKind::InvalidInput, message.view()};
}
Error Error::corrupt() {
  return {ErrorKind::Corrupt, {}};
}
Error Error::local_contention(StaticText message) {
  return {ErrorKind::LocalContention, message.view()};
}
Error Error::limit_exceeded() {
  return {ErrorKind::LimitExceeded, {}};
}
// The only kind whose text is held in owned_; text() reads it for System alone.
Error Error::system(std::string message) {
  Error e(ErrorKind::System, {});
  e.owned_ = std::move(message);
  return e;
}

std::string_view Error::text() const {
  return kind_ == ErrorKind::System ? std::string_view(owned_) : static_;
}

// not_found("volume") gives "volume not found", and access_denied("x") gives "access denied: x".
// Corrupt and LimitExceeded have no text and show only their prefix.
std::string Error::to_string() const {
  const KindInfo& info = kKinds[static_cast<std::size_t>(kind_)];
  std::string out(info.prefix);
  if (kind_ == ErrorKind::Store) {
    out += engine_.to_string();
  } else {
    out += text();
  }
  out += info.suffix;
  return out;
}

std::string Error::debug_string() const {
  std::string out(kind_name(kind_));
  switch (kind_) {
    case ErrorKind::Store:
      // Nests the engine's debug text, such as "Store(Storage(5))".
      return out + "(" + engine_.debug_string() + ")";
    case ErrorKind::Corrupt:
    // These kinds have no text, so only the name is shown.
    case ErrorKind::LimitExceeded:
      return out;
    default:
      // invalid_input("x") renders as InvalidInput("x"), with control characters escaped by
      // quoted.
      return out + "(" + quoted(text()) + ")";
  }
}

bool operator==(const Error& a, const Error& b) {
  if (a.kind_ != b.kind_) return false;
  // Store errors compare only their engine errors. Other kinds compare their texts, so two System
  // errors with the same message are equal.
  if (a.kind_ == ErrorKind::Store) return a.engine_ == b.engine_;
  return a.text() == b.text();
}

}  // namespace tovanel::store
