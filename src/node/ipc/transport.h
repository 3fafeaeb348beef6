// The client side of the local service connection: one request and one
// reply on a fresh connection, the same-account check of the peer, and the
// protocol handshake that identifies a compatible service.
//
// All functions are reentrant and keep no state; each call owns its
// connection. Failures are ipc::Error values whose message is shown to the
// user unchanged (see the individual functions for the fixed texts).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>

#include "json/document.h"
#include "node/ipc/error.h"
#include "node/request.h"

namespace tovanel::node::ipc {

using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds kReplyTimeLimit{300};
inline constexpr std::chrono::seconds kSendTimeLimit{30};
inline constexpr std::chrono::seconds kProtocolTimeLimit{1};
inline constexpr std::uint32_t kProtocolVersion = 1;
inline constexpr std::size_t kMaxProtocolReply = 512;

inline constexpr const char* kDifferentProtocol =
    "The local Tovanel service uses a different protocol.";
inline constexpr const char* kDidNotRespond =
    "Tovanel\u2019s background service did not respond. Reopen Tovanel to retry; your local "
    "data is retained.";

// Sends `request` to the service of `profile` and returns its reply.
// A "wait-changes" request runs a change wait instead (ChangeWait) and
// returns the new change token's JSON object. Otherwise the call connects to
// the profile's endpoint (failure: "start tovanel-service for <profile>:
// <system message>") and runs call_stream on that connection, which is
// closed afterwards whatever the outcome.
[[nodiscard]] Result<json::Document> call(const std::filesystem::path& profile,
                                          const Request& request);

// One exchange on a connected blocking socket: checks the peer's account,
// sets the reply (300 s) and send (30 s; only for a request too large to go
// out at once) time limits, sends the request as
// one frame and reads one reply frame. A reply that is not one JSON value
// fails with the JSON reader's message; an object whose `error` member is a
// string fails with that string; any other value is returned.
[[nodiscard]] Result<json::Document> call_stream(int socket, const Request& request);

// call_stream() without its account check, for a caller that has just made
// sure of the peer of `socket` itself (at least its account).
[[nodiscard]] Result<json::Document> exchange(int socket, const Request& request);

// Succeeds only when the peer of `socket` runs under this process's
// effective user id: "local endpoint belongs to a different OS account".
[[nodiscard]] Result<void> verify_peer(int socket);

// The handshake: verifies the peer, sends "local-protocol" and expects
// exactly {"protocol":1} within one second. A wrong, oversized (more than
// 512 bytes) or cut-off answer fails with kDifferentProtocol; silence or a
// socket error while waiting fails with kDidNotRespond. Leaves the socket in
// non-blocking mode.
[[nodiscard]] Result<void> check_protocol(int socket);

// Fills `into` from a non-blocking socket before `deadline` (the
// handshake's reader). Time running out or a socket error:
// kDidNotRespond (a socket error keeps its error number); end of stream:
// kDifferentProtocol.
[[nodiscard]] Result<void> read_protocol_bytes(int socket, std::span<char> into,
                                               Clock::time_point deadline);

}  // namespace tovanel::node::ipc
