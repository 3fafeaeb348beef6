#include "package/artwork/artwork.h"

#include "package/artwork/raster.h"
#include "package/artwork/raster_format.h"
#include "package/artwork/svg.h"

namespace tovanel::package::artwork {
namespace {

// Same bound as the bundle reader's icon resource, checked again here
// because the decoder may be handed bytes from elsewhere.
constexpr std::size_t kMaxIconBytes = 64 * 1024;

}  // namespace

tl::expected<Image, std::string> decode(std::span<const std::uint8_t> bytes, std::uint32_t size) {
  if (size != kRowIconSize && size != kLargeIconSize) {
    return tl::unexpected(std::string("unsupported display icon size"));
  }
  if (bytes.size() > kMaxIconBytes)
    return tl::unexpected(std::string("display icon exceeds 64 KiB"));

  if (const auto format = detect_raster_format(bytes)) return decode_raster(bytes, *format, size);
  return decode_svg(bytes, size);
}

}  // namespace tovanel::package::artwork
