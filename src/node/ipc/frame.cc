#include "node/ipc/frame.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace tovanel::node::ipc {

namespace {

constexpr const char* kTooLarge = "local message exceeds limit";

// Receives into `into` until at least `least` bytes came (interrupted
// receives repeated; end of stream first: "failed to fill whole buffer")
// and returns how many did, which may be up to all of `into`.
Result<std::size_t> read_at_least(int socket, std::span<char> into, std::size_t least) {
  std::size_t got = 0;
  while (got < least) {
    ssize_t n = ::recv(socket, into.data() + got, into.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    if (n == 0) return tl::unexpected(Error::unexpected_eof());
    got += static_cast<std::size_t>(n);
  }
  return got;
}

}  // namespace

std::uint32_t frame_length(std::span<const char, 4> prefix) {
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    n |= static_cast<std::uint32_t>(static_cast<unsigned char>(prefix[i])) << (8 * i);
  }
  return n;
}

Result<void> write(int socket, std::string_view payload) {
  if (payload.size() > kMaxFrame) return failure(kTooLarge);
  const auto n = static_cast<std::uint32_t>(payload.size());
  std::array<char, 4> prefix{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                             static_cast<char>((n >> 16) & 0xFF),
                             static_cast<char>((n >> 24) & 0xFF)};
  // Length and payload leave in one gather send where the kernel takes it
  // all (the usual case), which saves a system call per exchange; the byte
  // order on the wire is the same as two sends.
  std::array<iovec, 2> parts{iovec{prefix.data(), prefix.size()},
                             iovec{const_cast<char*>(payload.data()), payload.size()}};
  std::size_t first = 0;
  while (first < parts.size()) {
    if (parts[first].iov_len == 0) {
      ++first;
      continue;
    }
    msghdr message{};
    message.msg_iov = parts.data() + first;
    message.msg_iovlen = parts.size() - first;
    ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    if (sent == 0) return failure("failed to write whole buffer");
    auto left = static_cast<std::size_t>(sent);
    while (left > 0) {
      std::size_t take = std::min(left, parts[first].iov_len);
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + take;
      parts[first].iov_len -= take;
      left -= take;
      if (parts[first].iov_len == 0) ++first;
    }
  }
  return {};
}

Result<void> read_exact(int socket, std::span<char> into) {
  if (auto got = read_at_least(socket, into, into.size()); !got) {
    return tl::unexpected(std::move(got.error()));
  }
  return {};
}

Result<std::string> read(int socket) {
  // One receive takes the length and, for most replies, the whole payload.
  std::array<char, 4096> first{};
  auto got = read_at_least(socket, first, 4);
  if (!got) return tl::unexpected(std::move(got.error()));
  const std::uint32_t length = frame_length(std::span<const char, 4>(first.data(), 4));
  if (length > kMaxFrame) return failure(kTooLarge);
  const std::size_t arrived = std::min<std::size_t>(*got - 4, length);
  std::string payload(length, '\0');
  std::copy_n(first.data() + 4, arrived, payload.data());
  auto rest = std::span<char>(payload).subspan(arrived);
  if (auto more = read_exact(socket, rest); !more) return tl::unexpected(std::move(more.error()));
  return payload;
}

}  // namespace tovanel::node::ipc
