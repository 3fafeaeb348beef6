// One change wait of the change watch: the long-poll of the service client's
// change wait, with the same requests, limits and failure texts, except that
// its descriptor is reachable, so that the watch can keep a duplicate and
// shut the wait down from another thread.
//
// Owns its socket (close-on-exec); `receive` consumes the wait and closes it.
#pragma once

#include <filesystem>
#include <optional>

#include "node/ipc/error.h"
#include "node/ipc/unique_fd.h"
#include "node/records.h"

namespace tovanel::desktop::worker_watch {

class ChangeConnection {
 public:
  // Connects without blocking and sends "wait-changes" with `after`.
  // Failures as the service client's change wait: "Local change endpoint is
  // busy; this wait did not start", "Local change wait did not start for
  // <profile>: <system message>", the peer check's, "local change request
  // exceeds 256 framed bytes", "Local change request could not be sent;
  // this wait did not start: <cause>".
  [[nodiscard]] static node::ipc::Result<ChangeConnection> connect(
      const std::filesystem::path& profile, const std::optional<node::ChangeToken>& after);

  // The connection's descriptor, for duplication.
  [[nodiscard]] int descriptor() const { return socket_.get(); }

  // Blocks until the reply (or the end of the connection), then closes it.
  // "local change reply exceeds 256 bytes", a service error text, or the
  // token decoder's message.
  [[nodiscard]] node::ipc::Result<node::ChangeToken> receive() &&;

  ChangeConnection(ChangeConnection&&) noexcept = default;
  ChangeConnection& operator=(ChangeConnection&&) noexcept = default;

 private:
  explicit ChangeConnection(node::ipc::UniqueFd socket) : socket_(std::move(socket)) {}

  node::ipc::UniqueFd socket_;
};

}  // namespace tovanel::desktop::worker_watch
