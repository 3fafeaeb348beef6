#include "node/ipc/transport.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "json/codec.h"
#include "node/ipc/change_wait.h"
#include "node/ipc/frame.h"
#include "node/ipc/socket.h"
#include "node/records.h"
#include "trace/src/trace.h"

namespace tovanel::node::ipc {

namespace {

// The handshake's answer: exactly one member, and nothing else is accepted,
// so that a service speaking a richer protocol is not mistaken for ours.
struct Protocol {
  std::uint32_t protocol = 0;
};

constexpr std::array<std::string_view, 1> kProtocolFields{"protocol"};
constexpr json::StructShape kProtocolShape{"Protocol", kProtocolFields,
                                           json::UnknownFields::Refuse};

json::Decoded<Protocol> decode_protocol(std::string_view payload) {
  auto doc = json::Document::parse(payload);
  if (!doc) return tl::unexpected(json::from_parse_error(doc.error()));
  json::Decoder d(*doc);
  auto fields = json::FieldValues::collect(d, doc->root(), kProtocolShape);
  if (!fields) return tl::unexpected(std::move(fields.error()));
  auto value = fields->require(0);
  if (!value) return tl::unexpected(std::move(value.error()));
  auto version = d.u32(**value);
  if (!version) return tl::unexpected(std::move(version.error()));
  return Protocol{*version};
}

// Bytes a new connection's first send takes without waiting on the peer:
// well inside half the smallest send buffer the system allows (4608 bytes),
// the most a stream socket sends in one piece.
constexpr std::size_t kSendsAtOnce = 1024;

// The string of a reply's `error` member when the reply is a failure.
const json::Value* failure_text(const json::Value& reply) {
  if (!reply.is_object()) return nullptr;
  const json::Value* error = reply.find("error");
  return error != nullptr && error->is_string() ? error : nullptr;
}

}  // namespace

Result<json::Document> call(const std::filesystem::path& profile, const Request& request) {
  trace::Span span("ipc.call");
  if (const auto* wait = std::get_if<WaitChanges>(&request)) {
    auto started = ChangeWait::connect(profile, wait->after);
    if (!started) return tl::unexpected(std::move(started.error()));
    auto token = std::move(*started).receive();
    if (!token) return tl::unexpected(std::move(token.error()));
    auto doc = json::Document::parse(json::to_json(*token));
    if (!doc) return failure(doc.error().to_string());  // our own encoding always parses
    return std::move(*doc);
  }

  auto not_reached = [&](const Error& error) {
    return tl::unexpected(
        error.with_prefix("start tovanel-service for " + profile.string() + ": "));
  };
  auto address = socket_address(endpoint_path(profile));
  if (!address) return not_reached(address.error());
  auto socket = open_stream_socket(Blocking::Blocking);
  if (!socket) return not_reached(socket.error());
  if (auto connected = connect_socket(socket->get(), *address); !connected) {
    return not_reached(connected.error());
  }
  return call_stream(socket->get(), request);
}

Result<json::Document> call_stream(int socket, const Request& request) {
  if (auto peer = verify_peer(socket); !peer) return tl::unexpected(std::move(peer.error()));
  return exchange(socket, request);
}

Result<json::Document> exchange(int socket, const Request& request) {
  if (auto r = set_time_limit(socket, Direction::Receive, kReplyTimeLimit); !r) {
    return tl::unexpected(std::move(r.error()));
  }

  std::string payload;
  {
    trace::Span span("ipc.request_encode");
    payload.reserve(128);
    json::Writer writer(payload);
    json::Codec<Request>::encode(writer, request);
  }
  // The connection is new, so its send buffer is empty, and a request that
  // fits in the smallest one the system allows goes out at once whatever the
  // peer does: only a larger one can wait on the peer.
  if (payload.size() > kSendsAtOnce) {
    if (auto r = set_time_limit(socket, Direction::Send, kSendTimeLimit); !r) {
      return tl::unexpected(std::move(r.error()));
    }
  }
  {
    trace::Span span("ipc.request_write", trace::IoExtent{0, payload.size()},
                     trace::CpuTime::NotMeasured);
    if (auto sent = write(socket, payload); !sent) return tl::unexpected(std::move(sent.error()));
  }
  std::string reply;
  {
    trace::Span span("ipc.response_read");
    auto got = read(socket);
    if (!got) return tl::unexpected(std::move(got.error()));
    reply = std::move(*got);
    span.set_io(trace::IoExtent{0, reply.size()});
  }
  trace::Span span("ipc.response_decode");
  // A view reply carries its encoded view as an array of byte values:
  // reading it straight into bytes saves building a value per byte.
  auto doc = json::Document::parse(reply, json::parse_options_for<node::Presentation>());
  if (!doc) return failure(doc.error().to_string());
  if (const json::Value* error = failure_text(doc->root())) {
    return failure(std::string(error->string()));
  }
  return std::move(*doc);
}

Result<void> verify_peer(int socket) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    return os_failure(errno);
  }
  if (length != sizeof(peer) || peer.uid != ::geteuid()) {
    return failure("local endpoint belongs to a different OS account");
  }
  return {};
}

Result<void> check_protocol(int socket) {
  trace::Span span("ipc.check_protocol");
  if (auto peer = verify_peer(socket); !peer) return tl::unexpected(std::move(peer.error()));
  const Clock::time_point deadline = Clock::now() + kProtocolTimeLimit;
  if (auto r = set_blocking(socket, Blocking::Blocking); !r) return tl::unexpected(r.error());
  if (auto r = set_time_limit(socket, Direction::Send, kProtocolTimeLimit); !r) {
    return tl::unexpected(r.error());
  }
  if (auto sent = write(socket, encode_request(LocalProtocol{})); !sent) {
    return tl::unexpected(std::move(sent.error()));
  }
  if (auto r = set_blocking(socket, Blocking::NonBlocking); !r) return tl::unexpected(r.error());

  std::array<char, 4> prefix{};
  if (auto got = read_protocol_bytes(socket, prefix, deadline); !got) {
    return tl::unexpected(std::move(got.error()));
  }
  std::uint32_t length = frame_length(prefix);
  if (length > kMaxProtocolReply) return failure(kDifferentProtocol);
  std::array<char, kMaxProtocolReply> buffer{};
  std::span<char> payload(buffer.data(), length);
  if (auto got = read_protocol_bytes(socket, payload, deadline); !got) {
    return tl::unexpected(std::move(got.error()));
  }
  auto answer = decode_protocol(std::string_view(payload.data(), payload.size()));
  if (!answer || answer->protocol != kProtocolVersion) return failure(kDifferentProtocol);
  return {};
}

Result<void> read_protocol_bytes(int socket, std::span<char> into, Clock::time_point deadline) {
  std::size_t got = 0;
  while (got < into.size()) {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return failure(kDidNotRespond);
    auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
    pollfd p{socket, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(wait_ms));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(Error::system(errno, kDidNotRespond));
    }
    if (ready == 0) continue;
    ssize_t n = ::recv(socket, into.data() + got, into.size() - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return failure(kDifferentProtocol);
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      // The user sees the fixed text; the error number stays so that a
      // service that reset the connection (it was going away) probes as
      // absent instead of failing the probe.
      return tl::unexpected(Error::system(errno, kDidNotRespond));
    }
  }
  return {};
}

}  // namespace tovanel::node::ipc
