#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <tl/expected.hpp>

#include "package/artwork/artwork.h"
#include "package/artwork/raster_format.h"

namespace tovanel::package::artwork {

// Largest raster icon edge, in pixels.
inline constexpr std::uint32_t kMaxRasterEdge = 512;

// Decodes PNG or JPEG bytes (`format` says which; RasterFormat::other is
// refused) and fits the picture into a `size` x `size` square. The picture's
// header is read first and an edge over kMaxRasterEdge refuses the icon
// before any pixel is decoded; the decoder itself may allocate at most 4 MiB
// for the pixels. Failures carry the decoder's message.
[[nodiscard]] tl::expected<Image, std::string> decode_raster(std::span<const std::uint8_t> bytes,
                                                             RasterFormat format,
                                                             std::uint32_t size);

}  // namespace tovanel::package::artwork
