// Unix-domain stream sockets as the service client uses them: the endpoint
// in the profile directory, socket creation (always close-on-exec), connect,
// blocking mode and time limits. Every failure is the system's error.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <filesystem>

#include "node/ipc/error.h"
#include "node/ipc/unique_fd.h"

namespace tovanel::node::ipc {

inline constexpr const char* kEndpointName = "service.sock";

enum class Blocking : unsigned char { Blocking, NonBlocking };
enum class Direction : unsigned char { Receive, Send };

// "service.sock" in the profile directory.
[[nodiscard]] std::filesystem::path endpoint_path(const std::filesystem::path& profile);

// The socket address of `path`. The path (plus its terminating NUL) must fit
// `sun_path`: "path must be shorter than SUN_LEN". A path holding a NUL byte
// would name a different, shorter path, so it is refused ("paths must not
// contain interior null bytes").
[[nodiscard]] Result<sockaddr_un> socket_address(const std::filesystem::path& path);

// A new, unconnected stream socket.
[[nodiscard]] Result<UniqueFd> open_stream_socket(Blocking mode);

// Connects `socket` to `address`. An interrupted connect of a blocking
// socket is waited out rather than reported. Errors keep their number
// (ENOENT, ECONNREFUSED, EAGAIN, EINPROGRESS, ...) for the caller to sort.
[[nodiscard]] Result<void> connect_socket(int socket, const sockaddr_un& address);

[[nodiscard]] Result<void> set_blocking(int socket, Blocking mode);

// SO_RCVTIMEO / SO_SNDTIMEO. A zero limit would mean "no limit" to the
// kernel, so limits below one microsecond are raised to one microsecond.
[[nodiscard]] Result<void> set_time_limit(int socket, Direction direction,
                                          std::chrono::microseconds limit);

}  // namespace tovanel::node::ipc
