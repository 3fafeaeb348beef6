// What every handle onto the request queue shares: the queue's sending ends
// and the admission counters.
//
// Lifetime: held through shared pointers by every RequestSender and by every
// Credit, so it lives until the last admitted request is finished or dropped.
// Threads: the counters are atomics updated from the UI thread (admission),
// the request worker and the account worker (release); nothing here takes a
// lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "desktop/workers/channel.h"
#include "desktop/workers/message.h"

namespace tovanel::desktop::worker_queue {

// At most this many admitted requests are unfinished at once.
inline constexpr std::uint64_t kMaxQueued = 32;
// At most this many bytes of admitted cost are unfinished at once (2 MiB).
inline constexpr std::uint64_t kMaxQueuedBytes = 2 * 1024 * 1024;
// The request queue holds one message more than can be admitted, so that
// the change watch's notice always finds room next to 32 user requests.
inline constexpr std::size_t kQueueCapacity = 33;

class SenderState {
 public:
  SenderState(Sender<Message> queue, Sender<std::string_view> rejections)
      : queue_(std::move(queue)), rejections_(std::move(rejections)) {}
  SenderState(const SenderState&) = delete;
  SenderState& operator=(const SenderState&) = delete;

  [[nodiscard]] Sender<Message>& queue() { return queue_; }
  [[nodiscard]] Sender<std::string_view>& rejections() { return rejections_; }

  // Admitted requests not yet finished.
  std::atomic<std::uint64_t> queued{0};
  // Admitted cost in bytes not yet finished.
  std::atomic<std::uint64_t> queued_bytes{0};
  // Delivery generation: the worker raises it whenever a text delivery
  // fails, so that clicks admitted before the failure are not sent.
  std::atomic<std::uint64_t> generation{0};

 private:
  Sender<Message> queue_;
  Sender<std::string_view> rejections_;
};

}  // namespace tovanel::desktop::worker_queue
