/*
 * Holds the scheduled and in-flight flags and the time of the last frame sent: schedule() sets
 * scheduled, due() clears it and yields an elapsed time unless a frame is in flight, and sent()
 * marks a frame in flight until answered().
 */
#include "desktop/widget_logic/frame_ticker.h"

#include <algorithm>

namespace tovanel::desktop {

FrameTicker::Clock::time_point FrameTicker::schedule(Clock::time_point now) noexcept {
  scheduled_ = true;
  // Counting from the last frame sent makes the elapsed time cover the whole gap between frames.
  return last_frame_.value_or(now);
}

std::optional<std::uint32_t> FrameTicker::due(Clock::time_point now, Clock::time_point start,
                                              bool still_wanted) noexcept {
  scheduled_ = false;
  if (!still_wanted || in_flight_) return std::nullopt;
  return elapsed_micros(start, now);
}

void FrameTicker::sent(Clock::time_point now) noexcept {
  last_frame_ = now;
  in_flight_ = true;
}

// Example: 250 ms from start gives 100000; a zero or negative gap gives 1.
std::uint32_t FrameTicker::elapsed_micros(Clock::time_point start, Clock::time_point now) noexcept {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now - start).count();
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(micros, kMinElapsedMicros, kMaxElapsedMicros));
}

}  // namespace tovanel::desktop
