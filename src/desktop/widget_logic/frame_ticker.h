// Paces the animation frames of an app canvas: at most one frame is waiting
// for the next display frame and at most one is waiting for its answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace tovanel::desktop {

class FrameTicker {
 public:
  using Clock = std::chrono::steady_clock;

  // Bounds of the elapsed time a frame reports, in microseconds: a frame
  // always moves time forward, and a long pause (a hidden window, a stalled
  // service) does not jump the animation by more than 100 ms.
  static constexpr std::uint32_t kMinElapsedMicros = 1;
  static constexpr std::uint32_t kMaxElapsedMicros = 100'000;

  // Whether a render should schedule a frame: the window is open, its view
  // has a canvas, and no frame is scheduled or in flight.
  [[nodiscard]] bool wants_frame(bool closing, bool has_canvas) const noexcept {
    return !closing && has_canvas && !scheduled_ && !in_flight_;
  }

  // Marks a frame scheduled and returns the instant its elapsed time counts
  // from: the last frame sent, or `now` when none was.
  Clock::time_point schedule(Clock::time_point now) noexcept;

  // The scheduled frame is due. Clears the scheduled mark; returns the
  // elapsed microseconds to send, or nothing when the frame is no longer
  // wanted (`still_wanted` false: closing, view or session gone) or another
  // frame is in flight.
  [[nodiscard]] std::optional<std::uint32_t> due(Clock::time_point now, Clock::time_point start,
                                                 bool still_wanted) noexcept;

  // The frame was accepted for sending at `now`: it is in flight until
  // answered().
  void sent(Clock::time_point now) noexcept;
  // A presentation arrived (or the frame's reply failed): another frame may
  // be sent.
  void answered() noexcept { in_flight_ = false; }

  [[nodiscard]] bool scheduled() const noexcept { return scheduled_; }
  [[nodiscard]] bool in_flight() const noexcept { return in_flight_; }
  [[nodiscard]] std::optional<Clock::time_point> last_frame() const noexcept { return last_frame_; }

  // Microseconds from `start` to `now`, clamped to the bounds above.
  [[nodiscard]] static std::uint32_t elapsed_micros(Clock::time_point start,
                                                    Clock::time_point now) noexcept;

 private:
  bool scheduled_ = false;
  bool in_flight_ = false;
  std::optional<Clock::time_point> last_frame_;
};

}  // namespace tovanel::desktop
