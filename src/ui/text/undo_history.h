#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "ui/text/buffer_state.h"

namespace tovanel::ui::text {

// One direction of a buffer's history (undo or redo): a stack of whole
// snapshots with a bound on the number of steps and on the bytes they hold.
// Pushing past either bound drops the oldest steps first, so a long editing
// session on a large field keeps its recent history in bounded memory. The
// newest step is always kept, whatever its size.
class UndoHistory {
 public:
  // Enough for a long session of typing runs; a 64 KiB field keeps its last
  // 128 whole-text snapshots.
  static constexpr std::size_t kMaxSteps = 1000;
  static constexpr std::size_t kMaxBytes = 8 * 1024 * 1024;

  UndoHistory() = default;
  UndoHistory(std::size_t max_steps, std::size_t max_bytes)
      : max_steps_(max_steps < 1 ? 1 : max_steps), max_bytes_(max_bytes) {}

  [[nodiscard]] bool empty() const noexcept { return steps_.empty(); }
  [[nodiscard]] std::size_t size() const noexcept { return steps_.size(); }
  // The bytes the held snapshots account for (text and selections).
  [[nodiscard]] std::size_t bytes() const noexcept { return bytes_; }

  // Adds `state` as the newest step, then drops the oldest ones while a
  // bound is exceeded.
  void push(BufferState state);
  // Removes and returns the newest step; nothing when empty.
  [[nodiscard]] std::optional<BufferState> pop();
  void clear() noexcept;

 private:
  [[nodiscard]] static std::size_t cost(const BufferState& state) noexcept;

  std::deque<BufferState> steps_;
  std::size_t bytes_ = 0;
  std::size_t max_steps_ = kMaxSteps;
  std::size_t max_bytes_ = kMaxBytes;
};

}  // namespace tovanel::ui::text
