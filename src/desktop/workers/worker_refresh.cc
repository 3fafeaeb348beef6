#include "desktop/workers/worker_refresh.h"

namespace tovanel::desktop::worker_refresh {

// Clearing first makes a new refresh replace any requests left from an earlier one.
void Refresh::begin(const std::set<std::string>& open_sessions, Restore restore) {
  queue_.clear();
  queue_.emplace_back(node::TransferStatus{});
  queue_.emplace_back(node::Status{});
  // The set is ordered, so sessions are queued in ascending order, after transfer-status and
  // status.
  for (const std::string& session : open_sessions) {
    if (restore == Restore::Runtimes) {
      queue_.emplace_back(node::StartRun{session});
    } else {
      queue_.emplace_back(node::Frame{session});
    }
  }
  active_ = true;
  restore_ = restore;
}

std::optional<worker_queue::QueuedRequest> Refresh::next() {
  if (queue_.empty()) {
    active_ = false;
    return std::nullopt;
  }
  auto request = worker_queue::QueuedRequest::worker_made(std::move(queue_.front()));
  queue_.pop_front();
  // Cleared as the last request is taken, not on the next call, so active() turns false as soon as
  // nothing is left.
  if (queue_.empty()) active_ = false;
  return request;
}

}  // namespace tovanel::desktop::worker_refresh
