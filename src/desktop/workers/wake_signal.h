// A level-triggered wake-up for an event loop that must not poll: an eventfd
// that becomes readable when something was put into a channel (or the
// channel closed), and stays readable until the loop clears it.
//
// Protocol for the loop that owns the receiving end: watch `descriptor()`
// for readability; when it fires, call `clear()` first and then take
// everything the channel holds with `try_recv` until it is empty. A send
// that lands after `clear()` raises the signal again, so nothing is missed.
//
// Threads: `raise` is called by senders on any thread; `clear` by the one
// loop that watches the descriptor. The descriptor is non-blocking and
// close-on-exec and lives exactly as long as this object.
#pragma once

#include <memory>
#include <string>
#include <tl/expected.hpp>

namespace tovanel::desktop {

class WakeSignal {
 public:
  // A new signal, not raised. Fails with the system's message.
  [[nodiscard]] static tl::expected<std::shared_ptr<WakeSignal>, std::string> create();

  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // The descriptor to watch for readability.
  [[nodiscard]] int descriptor() const { return fd_; }

  // Makes the descriptor readable (idempotent until cleared). Never blocks.
  void raise() noexcept;
  // Makes the descriptor unreadable again. Never blocks.
  void clear() noexcept;

 private:
  explicit WakeSignal(int fd) : fd_(fd) {}

  int fd_;
};

}  // namespace tovanel::desktop
