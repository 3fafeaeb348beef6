// Frames of the local service protocol as the test services send and receive
// them: a 4-byte little-endian length, then that many payload bytes. Plain
// blocking calls on a connected socket; nothing here times out on its own
// (set SO_RCVTIMEO on the socket for that). Never raises SIGPIPE.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovanel::frame_io {

// Sends every byte, repeating partial and interrupted sends. False when the
// peer is gone or the send fails (also when `fd` is not a socket).
bool send_all(int fd, std::string_view bytes);

// The 4 length bytes announcing a payload of `length` bytes. Sent on their own
// (or with a payload of another size) they make a misbehaving service.
[[nodiscard]] std::string frame_prefix(std::uint32_t length);

// One frame's bytes: the length prefix, then the payload.
[[nodiscard]] std::string frame(std::string_view payload);

// Sends one frame; the caller keeps payloads within the protocol's limit
// unless the point is to exceed it.
bool send_frame(int fd, std::string_view payload);

// Receives one frame's payload. nullopt when the stream ends or fails first,
// or when the frame announces more than the protocol's 4 MiB limit (its
// payload is then left unread).
[[nodiscard]] std::optional<std::string> recv_frame(int fd);

}  // namespace tovanel::frame_io
