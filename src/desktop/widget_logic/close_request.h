// The closing state of a window whose content belongs to a running app:
// closing asks the app to stop exactly once, and a refused request leaves
// the window open so the user can try again.
#pragma once

#include <concepts>
#include <cstdint>

namespace tovanel::desktop {

enum class CloseOutcome : std::uint8_t {
  // A stop was already accepted; nothing was sent.
  AlreadyClosing,
  // The stop was accepted; the window now shows that it is closing.
  Closing,
  // The stop was refused; the window stays as it was.
  Refused,
};

class CloseRequest {
 public:
  // Calls `send_stop` (returning whether the stop was accepted) unless a
  // stop was already accepted.
  template <class SendStop>
  requires std::invocable<SendStop&> && std::convertible_to < std::invoke_result_t<SendStop&>,
  bool > CloseOutcome request(SendStop&& send_stop) {
    if (closing_) return CloseOutcome::AlreadyClosing;
    if (!static_cast<bool>(send_stop())) return CloseOutcome::Refused;
    closing_ = true;
    return CloseOutcome::Closing;
  }

  // The stop failed: the window is open as before and may ask again.
  void failed() noexcept { closing_ = false; }

  [[nodiscard]] bool closing() const noexcept { return closing_; }

 private:
  bool closing_ = false;
};

}  // namespace tovanel::desktop
