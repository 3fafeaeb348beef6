#pragma once

#include <cstdint>

namespace tovanel::desktop {

enum class PressKey : std::uint8_t { None, Space, Enter };
enum class Enablement : std::uint8_t { Enabled, Disabled };
enum class Focus : std::uint8_t { Unfocused, Focused };
enum class Repeat : std::uint8_t { First, AutoRepeat };
enum class Modifiers : std::uint8_t { None, Some };
// What an event asks of the control afterwards.
enum class PressOutcome : std::uint8_t { Ignored, Changed, Click };

// Which key of a key event matters to a control.
enum class ControlKey : std::uint8_t { Space, Enter, Escape, Other };

// The press state machine of a push control, without any window: pointer
// press and hover, and the Space/Enter key press. A click needs a press and a
// release that belong together: the pointer released over the control it was
// pressed on, or the same key released that went down. Events that arrive
// while the control is disabled change nothing.
class ControlPress {
 public:
  [[nodiscard]] bool pointer_pressed() const noexcept { return pointer_pressed_; }
  [[nodiscard]] bool pointer_inside() const noexcept { return pointer_inside_; }
  [[nodiscard]] PressKey key() const noexcept { return key_; }
  // Drawn pressed: a key is down, or the pointer is down and over the control.
  [[nodiscard]] bool pressed() const noexcept {
    return key_ != PressKey::None || (pointer_pressed_ && pointer_inside_);
  }

  PressOutcome pointer_down(Enablement enablement);
  PressOutcome pointer_moved(bool inside, Enablement enablement);
  PressOutcome pointer_up(bool inside, Focus focus, Enablement enablement);
  PressOutcome key_down(ControlKey key, Modifiers modifiers, Repeat repeat, Enablement enablement);
  PressOutcome key_up(ControlKey key, Modifiers modifiers, Enablement enablement);
  // Focus loss and disabling: press state never survives either.
  PressOutcome clear();

 private:
  bool pointer_pressed_ = false;
  bool pointer_inside_ = false;
  PressKey key_ = PressKey::None;
};

}  // namespace tovanel::desktop
