/*
 * Opens a non-blocking stream socket to the profile's local endpoint, checks the peer, sets send
 * and receive time limits, sends one wait-changes request, then switches the socket to blocking
 * mode and wraps it in a ChangeConnection. `receive` consumes that object: it waits without a
 * limit until the socket is readable, reads one length-prefixed frame into a fixed buffer, and
 * returns either the service's error text or the decoded change token. `connect` must come first,
 * and `receive` can run only once, since it moves the socket out and closes it.
 */
#include "desktop/change_connection.h"

#include <poll.h>

#include <array>
#include <cerrno>
#include <string>

#include "json/codec.h"
#include "json/document.h"
#include "node/ipc/change_wait.h"
#include "node/ipc/frame.h"
#include "node/ipc/socket.h"
#include "node/ipc/transport.h"
#include "node/request.h"

namespace tovanel::desktop::worker_watch {

namespace ipc = node::ipc;

ipc::Result<ChangeConnection> ChangeConnection::connect(
    const std::filesystem::path& profile, const std::optional<node::ChangeToken>& after) {
  // The socket is non-blocking so that the connect below returns at once instead of waiting on an
  // endpoint that cannot accept yet.
  auto socket = ipc::open_stream_socket(ipc::Blocking::NonBlocking);
  if (!socket) return tl::unexpected(std::move(socket.error()));

  const std::string prefix = "Local change wait did not start for " + profile.string() + ": ";
  auto address = ipc::socket_address(ipc::endpoint_path(profile));
  if (!address) return tl::unexpected(address.error().with_prefix(prefix));
  if (auto connected = ipc::connect_socket(socket->get(), *address); !connected) {
    const int code = connected.error().os_code();
    // A non-blocking connect that reports in-progress or would-block means the endpoint did not
    // accept at once; the wait is refused rather than left pending.
    if (code == EINPROGRESS || code == EALREADY || code == EAGAIN || code == EWOULDBLOCK) {
      return ipc::failure("Local change endpoint is busy; this wait did not start");
    }
    return tl::unexpected(connected.error().with_prefix(prefix));
  }
  // The peer is checked before any request byte is written.
  if (auto peer = ipc::verify_peer(socket->get()); !peer) return tl::unexpected(peer.error());
  if (auto r = ipc::set_time_limit(socket->get(), ipc::Direction::Receive, ipc::kReplyTimeLimit);
      !r) {
    return tl::unexpected(r.error());
  }
  if (auto r = ipc::set_time_limit(socket->get(), ipc::Direction::Send, ipc::kSendTimeLimit); !r) {
    return tl::unexpected(r.error());
  }
  // The encoded request is measured before sending, so an oversized one is never written.
  const std::string request = node::encode_request(node::WaitChanges{after});
  if (request.size() > ipc::kMaxChangeRequest) {
    return ipc::failure("local change request exceeds 256 framed bytes");
  }
  if (auto sent = ipc::write(socket->get(), request); !sent) {
    return tl::unexpected(sent.error().with_prefix(
        "Local change request could not be sent; this wait did not start: "));
  }
  // Only after the request is out does the socket block, so the reads in `receive` wait for the
  // reply instead of failing at once.
  if (auto r = ipc::set_blocking(socket->get(), ipc::Blocking::Blocking); !r) {
    return tl::unexpected(r.error());
  }
  return ChangeConnection(std::move(*socket));
}

ipc::Result<node::ChangeToken> ChangeConnection::receive() && {
  // Moving the descriptor into a local closes it on every return path below and leaves this object
  // without one.
  const ipc::UniqueFd socket = std::move(socket_);
  // No time limit: the service answers only once something changed. A
  // shutdown of the watch's duplicate ends the wait.
  pollfd p{socket.get(), POLLIN, 0};
  // A timeout of -1 blocks indefinitely. An interrupted poll is retried and any other failure ends
  // the wait.
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return ipc::os_failure(errno);
  }
  std::array<char, 4> prefix{};
  if (auto got = ipc::read_exact(socket.get(), prefix); !got) return tl::unexpected(got.error());
  // The length is checked against the buffer's size before the span is made, so the span never
  // reaches past the buffer; a length of 40 reads exactly 40 bytes.
  const std::uint32_t length = ipc::frame_length(prefix);
  if (length > ipc::kMaxChangeReply) return ipc::failure("local change reply exceeds 256 bytes");
  std::array<char, ipc::kMaxChangeReply> buffer{};
  std::span<char> payload(buffer.data(), length);
  if (auto got = ipc::read_exact(socket.get(), payload); !got) return tl::unexpected(got.error());

  auto doc = json::Document::parse(std::string_view(payload.data(), payload.size()));
  if (!doc) return ipc::failure(doc.error().to_string());
  const json::Value& reply = doc->root();
  // A string "error" member wins over token decoding; an "error" that is not a string falls
  // through to the decoder.
  if (const json::Value* error = reply.find("error"); error != nullptr && error->is_string()) {
    return ipc::failure(std::string(error->string()));
  }
  json::Decoder d(*doc);
  auto token = json::Codec<node::ChangeToken>::decode(d, reply);
  if (!token) return ipc::failure(token.error().to_string());
  return *token;
}

}  // namespace tovanel::desktop::worker_watch
