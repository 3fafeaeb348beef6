// Store errors: the failure vocabulary of the local service's store.
//
// `Error` is a closed set of nine kinds. Its display text (`to_string`) is the
// whole user-facing message: callers show it unchanged and add no prefix of
// their own. The `Store` kind wraps an error of the key-value database engine
// (`kvdb::Error`), whose own display text follows "store error: ".
//
// Payload texts are static: they are fixed where the error is made and never
// allocated, which `StaticText` enforces at compile time. `System` is the one
// kind that owns a text built at run time.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovanel::store {

namespace kvdb {

// Kinds of database engine errors, in wire order.
enum class ErrorKind : std::uint8_t {
  NotFound,
  Exists,
  InvalidArgument,
  InvalidKey,
  KeySize,
  ValueSize,
  ReadOnly,
  Busy,
  Corrupt,
  Version,
  Mode,
  HashKeyMismatch,
  BranchFactorMismatch,
  Protocol,
  Remote,
  Capacity,
  ClockExhausted,
  Storage,
};

inline constexpr std::size_t kErrorKindCount = 18;

// An error of the store's key-value database engine. Only `Storage` carries a
// value: the backend's signed 32-bit code.
class Error {
 public:
  // Any kind but `Storage`, which needs its code (use `storage`); passing
  // `Storage` here gives code 0.
  constexpr explicit Error(ErrorKind kind) : kind_(kind) {}
  [[nodiscard]] static constexpr Error storage(std::int32_t code) {
    Error e(ErrorKind::Storage);
    e.code_ = code;
    return e;
  }

  [[nodiscard]] constexpr ErrorKind kind() const { return kind_; }
  // The backend code of a `Storage` error; 0 for every other kind.
  [[nodiscard]] constexpr std::int32_t storage_code() const { return code_; }

  // "write transaction already active", "storage backend error -5", ...
  [[nodiscard]] std::string to_string() const;
  // The kind's name, with the code in parentheses for `Storage`: "Busy",
  // "Storage(-5)".
  [[nodiscard]] std::string debug_string() const;

  friend constexpr bool operator==(const Error&, const Error&) = default;

 private:
  ErrorKind kind_;
  std::int32_t code_ = 0;
};

// "NotFound", "Exists", ... for each kind.
[[nodiscard]] std::string_view kind_name(ErrorKind kind);

}  // namespace kvdb

// A text with static storage duration, fixed where an error is made. The
// constructors are consteval so that only string literals and other constant
// texts can become one.
class StaticText {
 public:
  template <std::size_t N>
  consteval StaticText(const char (&text)[N])
      : text_(text, N - 1) {}  // NOLINT: implicit on purpose
  consteval explicit StaticText(std::string_view text) : text_(text) {}

  [[nodiscard]] constexpr std::string_view view() const { return text_; }

 private:
  std::string_view text_;
};

enum class ErrorKind : std::uint8_t {
  Store,
  NotFound,
  AlreadyExists,
  AccessDenied,
  InvalidInput,
  Corrupt,
  LocalContention,
  LimitExceeded,
  System,
};

inline constexpr std::size_t kErrorKindCount = 9;

class Error {
 public:
  // The database engine failed.
  [[nodiscard]] static Error store(kvdb::Error engine);
  // `what` names the missing thing: "volume" gives "volume not found".
  [[nodiscard]] static Error not_found(StaticText what);
  // `what` names the thing: "volume" gives "volume already exists".
  [[nodiscard]] static Error already_exists(StaticText what);
  // `reason` follows "access denied: ".
  [[nodiscard]] static Error access_denied(StaticText reason);
  // `message` is the whole display text.
  [[nodiscard]] static Error invalid_input(StaticText message);
  [[nodiscard]] static Error corrupt();
  // `message` is the whole display text.
  [[nodiscard]] static Error local_contention(StaticText message);
  [[nodiscard]] static Error limit_exceeded();
  // An operating-system failure; `message` is the whole display text.
  [[nodiscard]] static Error system(std::string message);

  [[nodiscard]] ErrorKind kind() const { return kind_; }
  // The payload text of the kinds that carry one (the static text, or the
  // owned text of `System`); empty for `Store`, `Corrupt` and
  // `LimitExceeded`.
  [[nodiscard]] std::string_view text() const;
  // The engine error of a `Store` error; nullptr for every other kind.
  [[nodiscard]] const kvdb::Error* engine() const {
    return kind_ == ErrorKind::Store ? &engine_ : nullptr;
  }

  // The user-facing message: "volume not found", "corrupt Halvenreach store",
  // "store error: write transaction already active", ...
  [[nodiscard]] std::string to_string() const;
  // The kind's name followed by its payload in parentheses, texts quoted and
  // escaped: `NotFound("volume")`, `Store(Busy)`, `Corrupt`.
  [[nodiscard]] std::string debug_string() const;

  // Same kind and same payload (texts compared by content).
  friend bool operator==(const Error& a, const Error& b);

 private:
  Error(ErrorKind kind, std::string_view text) : kind_(kind), static_(text) {}

  ErrorKind kind_;
  std::string_view static_;  // static payload text
  std::string owned_;        // System's text
  kvdb::Error engine_{kvdb::ErrorKind::NotFound};
};

// "Store", "NotFound", ... for each kind.
[[nodiscard]] std::string_view kind_name(ErrorKind kind);

}  // namespace tovanel::store
