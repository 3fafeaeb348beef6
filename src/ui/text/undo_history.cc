/*
 * Keeps snapshots oldest first in steps_ and a running total in bytes_, which push, pop and clear
 * keep equal to the summed cost() of the held steps.
 */
#include "ui/text/undo_history.h"

#include <utility>

namespace tovanel::ui::text {

std::size_t UndoHistory::cost(const BufferState& state) noexcept {
  return state.text.size() + state.selections.size() * sizeof(Selection);
}

void UndoHistory::push(BufferState state) {
  bytes_ += cost(state);
  steps_.push_back(std::move(state));
  // The newest step is never dropped, even when it alone exceeds max_bytes_.
  while (steps_.size() > 1 && (steps_.size() > max_steps_ || bytes_ > max_bytes_)) {
    bytes_ -= cost(steps_.front());
    steps_.pop_front();
  }
}

std::optional<BufferState> UndoHistory::pop() {
  if (steps_.empty()) return std::nullopt;
  BufferState newest = std::move(steps_.back());
  steps_.pop_back();
  bytes_ -= cost(newest);
  return newest;
}

void UndoHistory::clear() noexcept {
  steps_.clear();
  bytes_ = 0;
}

}  // namespace tovanel::ui::text
