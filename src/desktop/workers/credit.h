// The admission credit that every admitted request carries: one slot and
// its cost in bytes of the shared budgets (SenderState).
//
// RAII: the credit is given back exactly once, when the object holding it is
// destroyed, on whichever thread that happens (the request worker finishing
// the request, the account worker, or the UI when admission fails after the
// reservation). Moving hands the obligation over; a moved-from credit gives
// nothing back.
#pragma once

#include <cstdint>
#include <memory>

namespace tovanel::desktop::worker_queue {

class SenderState;

class Credit {
 public:
  // Adopts a reservation already made in `state`: one slot of `queued` and
  // `bytes` of `queued_bytes`.
  Credit(std::shared_ptr<SenderState> state, std::uint64_t bytes) noexcept
      : state_(std::move(state)), bytes_(bytes) {}
  ~Credit() { release(); }

  Credit(Credit&& other) noexcept = default;
  Credit& operator=(Credit&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
      bytes_ = other.bytes_;
    }
    return *this;
  }
  Credit(const Credit&) = delete;
  Credit& operator=(const Credit&) = delete;

  [[nodiscard]] std::uint64_t bytes() const { return bytes_; }

 private:
  void release() noexcept;

  std::shared_ptr<SenderState> state_;
  std::uint64_t bytes_ = 0;
};

}  // namespace tovanel::desktop::worker_queue
