#include "desktop/workers/credit.h"

#include "desktop/workers/sender_state.h"

namespace tovanel::desktop::worker_queue {

void Credit::release() noexcept {
  if (!state_) return;
  // Bytes first: a sender that sees a free slot must not then find the
  // bytes of the request that gave it back still counted.
  state_->queued_bytes.fetch_sub(bytes_, std::memory_order_acq_rel);
  state_->queued.fetch_sub(1, std::memory_order_acq_rel);
  state_.reset();
}

}  // namespace tovanel::desktop::worker_queue
