#pragma once

#include <string_view>

namespace tovanel::package::artwork {

// Texts shared by the raster and vector paths; the caller logs them as they
// are.
inline constexpr std::string_view kUnsupportedFormat = "app icons support PNG, JPEG or simple SVG";

}  // namespace tovanel::package::artwork
