/*
 * Socket helpers that ChangeWait::connect calls in turn. endpoint_path names the socket under a
 * profile, socket_address packs that path into a sockaddr_un, and open_stream_socket creates the
 * descriptor. connect_socket connects it, and set_time_limit and set_blocking adjust it. Failures
 * come back as the system's errno or a fixed message.
 */
#include "node/ipc/socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

namespace tovanel::node::ipc {

std::filesystem::path endpoint_path(const std::filesystem::path& profile) {
  return profile / kEndpointName;
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // An embedded null would cut the path short inside sun_path, so it is refused.
  if (text.find('\0') != std::string::npos) {
    return failure("paths must not contain interior null bytes");
  }
  // Leaves room for a terminating null: address is zero-filled and memcpy copies only the path
  // bytes.
  if (text.size() >= sizeof(address.sun_path)) {
    return failure("path must be shorter than SUN_LEN");
  }
  std::memcpy(address.sun_path, text.data(), text.size());
  return address;
}

Result<UniqueFd> open_stream_socket(Blocking mode) {
  int flags = SOCK_STREAM | SOCK_CLOEXEC;
  if (mode == Blocking::NonBlocking) flags |= SOCK_NONBLOCK;
  UniqueFd fd(::socket(AF_UNIX, flags, 0));
  if (!fd.valid()) return os_failure(errno);
  return fd;
}

Result<void> connect_socket(int socket, const sockaddr_un& address) {
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    return {};
  }
  if (errno != EINTR) return os_failure(errno);
  // The connection goes on in the background after an interrupted connect;
  // calling connect again would only report EALREADY. On a non-blocking
  // socket this is the caller's "in progress" case.
  int flags = ::fcntl(socket, F_GETFL);
  // This matches what a non-blocking connect reports, so the caller's busy check also covers an
  // interrupted connect.
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) return os_failure(EINPROGRESS);
  pollfd p{socket, POLLOUT, 0};
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return os_failure(errno);
  }
  int error = 0;
  socklen_t length = sizeof(error);
  // Once the socket is writable, SO_ERROR holds the background connect's outcome: 0 on success,
  // otherwise its error number.
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return os_failure(errno);
  if (error != 0) return os_failure(error);
  return {};
}

Result<void> set_blocking(int socket, Blocking mode) {
  int flags = ::fcntl(socket, F_GETFL);
  if (flags < 0) return os_failure(errno);
  int wanted = mode == Blocking::NonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted != flags && ::fcntl(socket, F_SETFL, wanted) != 0) return os_failure(errno);
  return {};
}

Result<void> set_time_limit(int socket, Direction direction, std::chrono::microseconds limit) {
  // A zero timeval means no time limit for these options, so anything under 1 microsecond becomes
  // 1. For example, 2'500'000 microseconds gives tv_sec 2 and tv_usec 500000.
  if (limit < std::chrono::microseconds(1)) limit = std::chrono::microseconds(1);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1'000'000);
  tv.tv_usec = static_cast<suseconds_t>(limit.count() % 1'000'000);
  int option = direction == Direction::Receive ? SO_RCVTIMEO : SO_SNDTIMEO;
  if (::setsockopt(socket, SOL_SOCKET, option, &tv, sizeof(tv)) != 0) return os_failure(errno);
  return {};
}

}  // namespace tovanel::node::ipc
