/*
 * Moves length-prefixed frames over a connected socket. `frame` builds the 4-byte little-endian
 * prefix plus the payload, and `send_frame` hands those bytes to `send_all`. `recv_frame` reads
 * exactly four header bytes through `recv_all`, rebuilds the length from them, then reads exactly
 * that many payload bytes.
 */
#include "tests/support/frame_io.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstddef>

#include "node/ipc/frame.h"

namespace tovanel::frame_io {
namespace {

// Reads exactly n bytes, resuming after short reads and EINTR. A return of 0 (the peer closed
// before n bytes) or any other error gives false, and the bytes already read stay in `into`.
bool recv_all(int fd, char* into, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::recv(fd, into, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into a failed send with EPIPE instead of a SIGPIPE that
    // would end the test process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Byte i holds bits 8i to 8i+7, lowest first; for example 300 (0x12C) becomes 0x2C, 0x01, 0x00,
// 0x00, and the loop in recv_frame rebuilds it the same way.
std::string frame_prefix(std::uint32_t length) {
  return {static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
          static_cast<char>((length >> 16) & 0xFF), static_cast<char>((length >> 24) & 0xFF)};
}

std::string frame(std::string_view payload) {
  std::string out = frame_prefix(static_cast<std::uint32_t>(payload.size()));
  out += payload;
  return out;
}

bool send_frame(int fd, std::string_view payload) {
  return send_all(fd, frame(payload));
}

std::optional<std::string> recv_frame(int fd) {
  unsigned char head[4];
  if (!recv_all(fd, reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(head[i]) << (8 * i);
  // Checked before the payload string is allocated, so an oversized announcement allocates nothing
  // and its payload stays unread in the socket.
  if (length > node::ipc::kMaxFrame) return std::nullopt;
  std::string payload(length, '\0');
  if (!recv_all(fd, payload.data(), length)) return std::nullopt;
  return payload;
}

}  // namespace tovanel::frame_io
