// "Sketch Pad", the built-in app with a canvas: a drawing shared by every
// client of the profile, and a marker that the canvas's animation frames
// move along its top edge.
//
// Controls: the canvas is 1, "Clear" 2. Pointer input on the canvas draws:
// a press starts a stroke, movement with the button held continues it, a
// release inside the canvas ends it there and one outside just ends it. A
// stroke is kept as the dots the pen passed, gaps between samples filled,
// at most kMaxDots in the drawing (the oldest go first). Animation frames
// are counted and their elapsed times added up; the sum places the marker.
// The pen belongs to the session, not to a client: two people drawing at
// once draw one stroke between them.
// Pointer positions beyond the canvas and pointer or frame data of the
// wrong size fail and leave the state alone.
#pragma once

#include "service/apps/app.h"

namespace tovanel::service {

class SketchPadApp final : public App {
 public:
  static constexpr std::uint32_t kCanvas = 1;
  static constexpr std::uint32_t kClear = 2;
  static constexpr std::uint32_t kWidth = 320;
  static constexpr std::uint32_t kHeight = 200;
  // Side of a dot and of the marker, in pixels.
  static constexpr std::uint32_t kDot = 4;
  static constexpr std::uint32_t kMarker = 8;
  // The dots and the marker stay within the 1,024 regions of a canvas.
  static constexpr std::size_t kMaxDots = 1000;
  // How far the marker travels per second of frames, in pixels.
  static constexpr std::uint64_t kMarkerSpeed = 100;
  // Region values are colours, 0xRRGGBBAA.
  static constexpr std::uint32_t kInk = 0x1f1f1fff;
  static constexpr std::uint32_t kMarkerColour = 0xec4000ff;

  [[nodiscard]] runtime::ViewNode render(std::string_view state,
                                         const AppInfo& info) const override;
  [[nodiscard]] Result<AppEffect> apply(std::string& state, const AppInput& input) const override;
};

}  // namespace tovanel::service
