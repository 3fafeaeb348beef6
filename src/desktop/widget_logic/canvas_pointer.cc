/*
 * Turns a pointer position in logical pixels into a canvas event with whole-pixel coordinates
 * clamped to the canvas, then encodes it as four 32-bit little-endian words. at() rounds and
 * clamps each coordinate through pixel(); encode() writes x, y, phase and buttons in that order
 * through put_u32.
 */
#include "desktop/widget_logic/canvas_pointer.h"

#include <cmath>

namespace tovanel::desktop {
namespace {

std::uint32_t pixel(double offset, std::uint32_t limit) noexcept {
  if (std::isnan(offset)) return 0;
  // std::round rounds halves away from zero; comparing before converting
  // keeps huge or infinite offsets out of the integer conversion.
  const double rounded = std::round(offset);
  if (rounded <= 0) return 0;
  if (rounded >= static_cast<double>(limit)) return limit;
  return static_cast<std::uint32_t>(rounded);
}

// Writes the least significant byte first whatever the host's byte order, so 0x01020304 becomes 04
// 03 02 01.
void put_u32(std::uint8_t* out, std::uint32_t value) noexcept {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

CanvasPointer CanvasPointer::at(double dx, double dy, std::uint32_t width, std::uint32_t height,
                                PointerPhase phase) noexcept {
  // Only the down and move phases report the left button; every other phase reports none.
  const bool pressed = phase == PointerPhase::down || phase == PointerPhase::move;
  return CanvasPointer{pixel(dx, width), pixel(dy, height), phase,
                       pressed ? PointerButtons::Left : PointerButtons::None};
}

std::array<std::uint8_t, CanvasPointer::kEncodedSize> CanvasPointer::encode() const noexcept {
  std::array<std::uint8_t, kEncodedSize> out{};
  put_u32(out.data(), x);
  put_u32(out.data() + 4, y);
  put_u32(out.data() + 8, static_cast<std::uint32_t>(phase));
  put_u32(out.data() + 12, static_cast<std::uint32_t>(buttons));
  return out;
}

}  // namespace tovanel::desktop
