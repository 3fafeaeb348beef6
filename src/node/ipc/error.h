// The failure of a service-client operation: a message for the user, plus
// what kind of failure produced it.
//
// Messages are shown unchanged: fixed texts, the service's own error text,
// or the operating system's message for a system error. The kind and the
// system error number are kept so that a caller can tell a connection that
// broke (the service went away mid-exchange) from every other failure
// without matching message texts.
#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>

namespace tovanel::node::ipc {

enum class ErrorKind : unsigned char {
  // A fixed text, a service-reported text or a decoder message.
  Message,
  // An operating-system error; `os_code()` is its error number.
  System,
  // The peer closed the stream before a whole frame arrived.
  UnexpectedEof,
};

class Error {
 public:
  [[nodiscard]] static Error message(std::string text) {
    return Error(ErrorKind::Message, 0, std::move(text));
  }
  // The system's message for `code` (strerror).
  [[nodiscard]] static Error system(int code);
  // A system error shown with a fixed text of our own; the error number is
  // kept so that a broken connection is still recognised as one.
  [[nodiscard]] static Error system(int code, std::string text) {
    return Error(ErrorKind::System, code, std::move(text));
  }
  // "failed to fill whole buffer".
  [[nodiscard]] static Error unexpected_eof();

  [[nodiscard]] const std::string& message() const { return message_; }
  [[nodiscard]] ErrorKind kind() const { return kind_; }
  // The error number of a System error, 0 otherwise.
  [[nodiscard]] int os_code() const { return code_; }

  // True when the failure means the connection broke under us: EINVAL,
  // EPIPE, ECONNRESET, ENOTCONN, or the stream ending mid-frame.
  [[nodiscard]] bool is_broken_connection() const;

  // The same failure with `prefix` put before its message (kind and error
  // number are kept).
  [[nodiscard]] Error with_prefix(std::string_view prefix) const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(ErrorKind kind, int code, std::string text)
      : kind_(kind), code_(code), message_(std::move(text)) {}

  ErrorKind kind_;
  int code_;
  std::string message_;
};

template <class T>
using Result = tl::expected<T, Error>;

// Shorthand for returning the current errno as a failure.
[[nodiscard]] inline tl::unexpected<Error> os_failure(int code) {
  return tl::unexpected(Error::system(code));
}
[[nodiscard]] inline tl::unexpected<Error> failure(std::string text) {
  return tl::unexpected(Error::message(std::move(text)));
}

}  // namespace tovanel::node::ipc
