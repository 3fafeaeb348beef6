// A pointer event on an app canvas as the app receives it: whole pixels
// inside the canvas, a phase and the pressed buttons.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/input_kind.h"

namespace tovanel::desktop {

using runtime::PointerPhase;

// Only the left button is reported.
enum class PointerButtons : std::uint32_t { None = 0, Left = 1 };

struct CanvasPointer {
  // Size of the encoded event: x, y, phase, buttons as u32 little-endian.
  static constexpr std::size_t kEncodedSize = 16;

  std::uint32_t x = 0;
  std::uint32_t y = 0;
  PointerPhase phase = PointerPhase::move;
  PointerButtons buttons = PointerButtons::None;

  // The event for a pointer at (`dx`, `dy`) from the canvas origin, in
  // logical pixels: each coordinate rounded to the nearest whole pixel
  // (halves away from zero), negatives raised to 0 and limited to the
  // canvas's `width` and `height`. Down and movement report the left
  // button; releases report none. Coordinates that are not numbers count
  // as 0.
  [[nodiscard]] static CanvasPointer at(double dx, double dy, std::uint32_t width,
                                        std::uint32_t height, PointerPhase phase) noexcept;

  [[nodiscard]] std::array<std::uint8_t, kEncodedSize> encode() const noexcept;

  friend bool operator==(const CanvasPointer&, const CanvasPointer&) = default;
};

}  // namespace tovanel::desktop
