// Frames of the local service protocol: a 4-byte little-endian length, then
// exactly that many payload bytes (UTF-8 JSON). A payload of 0 bytes is a
// valid frame; a frame announcing more than 4 MiB is never sent and never
// accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "node/ipc/error.h"

namespace tovanel::node::ipc {

inline constexpr std::size_t kMaxFrame = 4 * 1024 * 1024;

// Sends one frame on a connected socket. A payload above 4 MiB fails with
// "local message exceeds limit" before any byte is sent. Partial sends
// continue, interrupted sends are repeated, a send that takes no bytes is
// "failed to write whole buffer"; other errors (a send time limit included)
// are the system's. Never raises SIGPIPE.
[[nodiscard]] Result<void> write(int socket, std::string_view payload);

// Receives one frame and returns its payload. An announced length above
// 4 MiB fails with "local message exceeds limit" without reading the payload;
// the stream ending early is "failed to fill whole buffer". A small frame
// usually arrives whole in the first receive, which may take bytes past the
// frame: use it only on a connection that carries this one frame.
[[nodiscard]] Result<std::string> read(int socket);

// Receives exactly `into.size()` bytes (interrupted receives repeated; end of
// stream: "failed to fill whole buffer"; other errors the system's).
[[nodiscard]] Result<void> read_exact(int socket, std::span<char> into);

// The payload length announced by a frame's 4 length bytes.
[[nodiscard]] std::uint32_t frame_length(std::span<const char, 4> prefix);

}  // namespace tovanel::node::ipc
