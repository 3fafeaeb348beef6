/*
 * Builds Error values for system errors and early end of stream. It classifies broken connections
 * by kind and error number, and adds message prefixes while keeping kind and code, so the
 * classification survives added context.
 */
#include "node/ipc/error.h"

#include <cerrno>
#include <cstring>

namespace tovanel::node::ipc {

Error Error::system(int code) {
  return Error(ErrorKind::System, code, std::strerror(code));
}

Error Error::unexpected_eof() {
  return Error(ErrorKind::UnexpectedEof, 0, "failed to fill whole buffer");
}

bool Error::is_broken_connection() const {
  // A stream ending mid-frame counts as broken, and Message errors never do.
  if (kind_ == ErrorKind::UnexpectedEof) return true;
  if (kind_ != ErrorKind::System) return false;
  return code_ == EINVAL || code_ == EPIPE || code_ == ECONNRESET || code_ == ENOTCONN;
}

Error Error::with_prefix(std::string_view prefix) const {
  std::string text;
  text.reserve(prefix.size() + message_.size());
  text.append(prefix).append(message_);
  return Error(kind_, code_, std::move(text));
}

}  // namespace tovanel::node::ipc
