// A bounded queue of observation batches from recording threads to the one
// writer thread.
//
// Sending never waits: a full or closed channel refuses the batch and the
// caller counts it as dropped. Receiving may wait. The lock is held only to
// move a batch in or out, once per batch rather than once per observation.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "trace/src/observation.h"

namespace tovanel::trace {

inline constexpr std::size_t kChannelBatches = 4096;

enum class SendResult : std::uint8_t { Sent, Full, Closed };

class BatchChannel {
 public:
  explicit BatchChannel(std::size_t capacity) : capacity_(capacity) {}

  // Moves `batch` into the channel when there is room and the channel is
  // open; otherwise leaves `batch` as it was.
  [[nodiscard]] SendResult try_send(Batch& batch);

  // Waits for a batch; nullopt once the channel is closed and empty.
  [[nodiscard]] std::optional<Batch> receive();
  // A batch if one is waiting; never waits.
  [[nodiscard]] std::optional<Batch> try_receive();

  // Refuses every later send; batches already queued can still be received.
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Batch> queue_;
  std::size_t capacity_;
  bool closed_ = false;
};

}  // namespace tovanel::trace
