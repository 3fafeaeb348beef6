// The refresh that answers a change notice: a short, fixed list of requests
// of the request worker's own that brings the status and every open app
// window up to date.
//
// Owned and used by the request worker thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>

#include "desktop/workers/queued_request.h"

namespace tovanel::desktop::worker_refresh {

// Whether a refresh starts the open sessions' runtimes again (the service
// restarted) or only fetches their frames.
enum class Restore : std::uint8_t { FramesOnly, Runtimes };

class Refresh {
 public:
  // Queues transfer-status, status, then per open session in ascending
  // order start-run (Runtimes) or frame (FramesOnly). The refresh queue is
  // empty whenever the worker begins one; should it not be, what is left of
  // the previous refresh is replaced, since the new one covers it.
  void begin(const std::set<std::string>& open_sessions, Restore restore);

  [[nodiscard]] bool empty() const { return queue_.empty(); }
  // Set from begin until the last request was taken.
  [[nodiscard]] bool active() const { return active_; }
  [[nodiscard]] bool restores() const { return restore_ == Restore::Runtimes; }
  // The next request, or none when the refresh is done.
  [[nodiscard]] std::optional<worker_queue::QueuedRequest> next();

 private:
  std::deque<node::Request> queue_;
  bool active_ = false;
  Restore restore_ = Restore::FramesOnly;
};

}  // namespace tovanel::desktop::worker_refresh
