// A change wait: a long-poll on a connection of its own. The request
// ("wait-changes" with the last token seen) is sent when the wait starts;
// the service answers only once something changed after that token.
//
// A wait is started with connect() and consumed by receive(); the two are
// separate so that a watcher can start the wait before it blocks on it.
// Dropping a started wait closes its connection, which is the only way to
// cancel it. Each wait owns its socket; several may run on different threads.
#pragma once

#include <filesystem>
#include <optional>

#include "node/ipc/error.h"
#include "node/ipc/unique_fd.h"
#include "node/records.h"

namespace tovanel::node::ipc {

// The encoded request plus its 4-byte prefix fits 256 bytes.
inline constexpr std::size_t kMaxChangeRequest = 252;
inline constexpr std::size_t kMaxChangeReply = 256;

class ChangeWait {
 public:
  // Connects to the profile's endpoint without blocking and sends the
  // request. Failures:
  // - "Local change endpoint is busy; this wait did not start" when the
  //   connection cannot complete at once;
  // - "Local change wait did not start for <profile>: <system message>" for
  //   other connect failures;
  // - the peer check's failure, or the system's message;
  // - "local change request exceeds 256 framed bytes";
  // - "Local change request could not be sent; this wait did not start: "
  //   followed by the send failure.
  [[nodiscard]] static Result<ChangeWait> connect(const std::filesystem::path& profile,
                                                  const std::optional<ChangeToken>& after);

  // Blocks without a time limit until the reply arrives, then closes the
  // connection. A reply above 256 bytes fails with "local change reply
  // exceeds 256 bytes" (unread); an object with a string `error` fails with
  // that string; anything else must decode as a ChangeToken (the decoder's
  // message otherwise).
  [[nodiscard]] Result<ChangeToken> receive() &&;

  // The connection's descriptor, still owned by the wait: an owner that must
  // end a wait from another thread duplicates it and shuts the duplicate down.
  [[nodiscard]] int descriptor() const { return socket_.get(); }

  ChangeWait(ChangeWait&&) noexcept = default;
  ChangeWait& operator=(ChangeWait&&) noexcept = default;

 private:
  explicit ChangeWait(UniqueFd socket) : socket_(std::move(socket)) {}

  UniqueFd socket_;
};

}  // namespace tovanel::node::ipc
