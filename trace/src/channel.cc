/*
 * Moves whole batches through a mutex-guarded deque capped at `capacity_`, with a condition
 * variable waking receivers. `try_send` refuses when the queue is full or closed. `receive` blocks
 * until a batch arrives or `close` wakes it, and batches queued before closing are still handed
 * out.
 */
#include "trace/src/channel.h"

#include <utility>

namespace tovanel::trace {

SendResult BatchChannel::try_send(Batch& batch) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return SendResult::Closed;
    if (queue_.size() >= capacity_) return SendResult::Full;
    queue_.push_back(std::move(batch));
  }
  // Notified outside the lock so the writer does not wake into a held mutex.
  ready_.notify_one();
  return SendResult::Sent;
}

std::optional<Batch> BatchChannel::receive() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return !queue_.empty() || closed_; });
  // Reached only when the channel is closed with nothing queued.
  if (queue_.empty()) return std::nullopt;
  Batch batch = std::move(queue_.front());
  queue_.pop_front();
  return batch;
}

std::optional<Batch> BatchChannel::try_receive() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  Batch batch = std::move(queue_.front());
  queue_.pop_front();
  return batch;
}

void BatchChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

}  // namespace tovanel::trace
