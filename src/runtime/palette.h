#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tovanel::runtime {

// The colours an app view asks its host to draw with: 27 slots, each a
// 0xRRGGBBAA value (red in the most significant byte, alpha in the least).
// A default-constructed Palette holds the host's default colours; a view's
// palette record replaces only the slots it lists.
struct Palette {
  static constexpr std::size_t kSlotCount = 27;
  using Slots = std::array<std::uint32_t, kSlotCount>;

  [[nodiscard]] static const Slots& defaults();

  Slots slots = defaults();

  friend bool operator==(const Palette&, const Palette&) = default;
};

}  // namespace tovanel::runtime
