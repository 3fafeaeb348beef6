/*
 * Starts a change wait by connecting a non-blocking Unix socket to the profile's endpoint. It then
 * checks the peer, sets send and receive time limits, sends one framed wait-changes request and
 * switches the socket to blocking. receive() waits for one length-prefixed reply of at most 256
 * bytes and turns it into either the service's error text or a decoded ChangeToken. The wait owns
 * its socket until receive() returns.
 */
#include "node/ipc/change_wait.h"

#include <poll.h>

#include <array>
#include <cerrno>
#include <string>

#include "json/codec.h"
#include "json/document.h"
#include "node/ipc/frame.h"
#include "node/ipc/socket.h"
#include "node/ipc/transport.h"
#include "node/request.h"

namespace tovanel::node::ipc {

Result<ChangeWait> ChangeWait::connect(const std::filesystem::path& profile,
                                       const std::optional<ChangeToken>& after) {
  // Non-blocking, so a listener with a full queue makes the connect report at once instead of
  // stalling the caller.
  auto socket = open_stream_socket(Blocking::NonBlocking);
  if (!socket) return tl::unexpected(std::move(socket.error()));

  const std::string prefix = "Local change wait did not start for " + profile.string() + ": ";
  auto address = socket_address(endpoint_path(profile));
  if (!address) return tl::unexpected(address.error().with_prefix(prefix));
  if (auto connected = connect_socket(socket->get(), *address); !connected) {
    int code = connected.error().os_code();
    // A listener whose queue is full: rather than wait here for a slot, the
    // caller gets a distinct message and decides whether to try again.
    if (code == EINPROGRESS || code == EALREADY || code == EAGAIN || code == EWOULDBLOCK) {
      return failure("Local change endpoint is busy; this wait did not start");
    }
    return tl::unexpected(connected.error().with_prefix(prefix));
  }

  if (auto peer = verify_peer(socket->get()); !peer) return tl::unexpected(peer.error());
  if (auto r = set_time_limit(socket->get(), Direction::Receive, kReplyTimeLimit); !r) {
    return tl::unexpected(r.error());
  }
  if (auto r = set_time_limit(socket->get(), Direction::Send, kSendTimeLimit); !r) {
    return tl::unexpected(r.error());
  }

  // The limit is 252 so that the request plus its 4-byte length prefix stays within 256 bytes.
  const std::string request = encode_request(WaitChanges{after});
  if (request.size() > kMaxChangeRequest) {
    return failure("local change request exceeds 256 framed bytes");
  }
  if (auto sent = write(socket->get(), request); !sent) {
    return tl::unexpected(sent.error().with_prefix(
        "Local change request could not be sent; this wait did not start: "));
  }
  if (auto r = set_blocking(socket->get(), Blocking::Blocking); !r) {
    return tl::unexpected(r.error());
  }
  return ChangeWait(std::move(*socket));
}

Result<ChangeToken> ChangeWait::receive() && {
  // Taking the socket here closes it on every way out of this function.
  const UniqueFd socket = std::move(socket_);
  pollfd p{socket.get(), POLLIN, 0};
  // Waits for the reply without a limit and retries interrupted polls. The receive time limit set
  // in connect() bounds only the reads that follow.
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return os_failure(errno);
  }

  std::array<char, 4> prefix{};
  if (auto got = read_exact(socket.get(), prefix); !got) return tl::unexpected(got.error());
  // For example, prefix bytes 0x20 0x00 0x00 0x00 give 32, and those 32 bytes are read into the
  // front of the 256-byte buffer.
  std::uint32_t length = frame_length(prefix);
  // The length is refused before any payload byte is read, so the fixed buffer below always holds
  // the payload.
  if (length > kMaxChangeReply) return failure("local change reply exceeds 256 bytes");
  std::array<char, kMaxChangeReply> buffer{};
  std::span<char> payload(buffer.data(), length);
  if (auto got = read_exact(socket.get(), payload); !got) return tl::unexpected(got.error());

  auto doc = json::Document::parse(std::string_view(payload.data(), payload.size()));
  if (!doc) return failure(doc.error().to_string());
  const json::Value& reply = doc->root();
  // A service error is checked before token decoding, so the user sees the service's own text
  // rather than a decoder message.
  if (reply.is_object()) {
    const json::Value* error = reply.find("error");
    if (error != nullptr && error->is_string()) return failure(std::string(error->string()));
  }
  json::Decoder d(*doc);
  auto token = json::Codec<ChangeToken>::decode(d, reply);
  if (!token) return failure(token.error().to_string());
  return *token;
}

}  // namespace tovanel::node::ipc
