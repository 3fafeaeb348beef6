#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace tovanel::package::artwork {

// Edge lengths the sessions list may ask for: rows show icons at 24 x 24
// points, so 48 covers 2x displays and 120 the large preview.
inline constexpr std::uint32_t kRowIconSize = 48;
inline constexpr std::uint32_t kLargeIconSize = 120;

// A square bitmap: `size` x `size` pixels, four bytes per pixel in the order
// red, green, blue, alpha, rows top to bottom, alpha not premultiplied.
// Pixels the artwork does not cover are 0, 0, 0, 0.
struct Image {
  std::uint32_t size = 0;
  std::vector<std::uint8_t> rgba;

  friend bool operator==(const Image&, const Image&) = default;
};

// Turns an app's display-icon bytes into a `size` x `size` image, or returns
// a message for the caller to log. `size` must be kRowIconSize or
// kLargeIconSize.
//
// The bytes are untrusted. Accepted are:
// - PNG and JPEG (recognised by their signatures) of at most 512 x 512
//   pixels, checked against the header before any pixel is decoded; the
//   picture is fitted into the square with a triangle filter, keeping its
//   aspect ratio, and centred (odd remainders go right and down);
// - a small subset of SVG (at most 16 KiB of UTF-8, 512 XML nodes, no
//   document type, shapes and gradients only, no references beyond local
//   `url(#id)` fragments), scaled to fit and centred.
// Any other image format, and anything over 64 KiB, is refused. Keeps no
// state between calls, may run on a background thread and needs no
// application object.
[[nodiscard]] tl::expected<Image, std::string> decode(std::span<const std::uint8_t> bytes,
                                                      std::uint32_t size);

}  // namespace tovanel::package::artwork
