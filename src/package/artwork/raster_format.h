#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tovanel::package::artwork {

enum class RasterFormat : std::uint8_t {
  png,
  jpeg,
  other,  // a known raster format that icons may not use
};

// Recognises raster images by their leading signature. Returns nothing for
// bytes that start like no known raster format (they may be SVG text).
[[nodiscard]] std::optional<RasterFormat> detect_raster_format(std::span<const std::uint8_t> bytes);

}  // namespace tovanel::package::artwork
