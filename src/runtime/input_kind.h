// What an app `input` request says the user did: the kinds the guest window
// sends and the service's apps take. The number is the request's `kind`
// member on the wire.
#pragma once

#include <cstdint>
#include <optional>

namespace tovanel::runtime {

enum class InputKind : std::uint32_t {
  // A button or check box was clicked; the target is the control, no data.
  click = 2,
  // A field's text was submitted; data is its full text (UTF-8).
  submit = 3,
  // The pointer on a canvas; data is x, y, phase, buttons (u32 LE each).
  pointer = 11,
  // An animation frame of a canvas; data is elapsed microseconds (u32 LE).
  animation_frame = 13,
  // A field's text changed; data is its full text (UTF-8).
  text_change = 14,
};

// The phase of a pointer input (its third u32).
enum class PointerPhase : std::uint32_t { move = 0, down = 1, up = 2, up_outside = 3 };

// The kind's number as an `input` request carries it.
[[nodiscard]] constexpr std::uint32_t input_kind_code(InputKind kind) {
  return static_cast<std::uint32_t>(kind);
}

// The kind a request's number names, or none for a number no kind has.
[[nodiscard]] constexpr std::optional<InputKind> input_kind(std::uint32_t code) {
  switch (static_cast<InputKind>(code)) {
    case InputKind::click:
    case InputKind::submit:
    case InputKind::pointer:
    case InputKind::animation_frame:
    case InputKind::text_change:
      return static_cast<InputKind>(code);
  }
  return std::nullopt;
}

}  // namespace tovanel::runtime
