#include "package/artwork/raster_format.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace tovanel::package::artwork {
namespace {

struct Signature {
  std::size_t offset;
  std::string_view bytes;
  RasterFormat format;
};

using namespace std::string_view_literals;

// Formats the image platform can read, and a few more that app tools might
// export, so that they are refused by name instead of failing as bad SVG. A
// few signatures are short; none of them can begin an XML document, which
// starts with '<', white space or a byte order mark.
constexpr Signature kSignatures[] = {
    {0, "\x89PNG\r\n\x1a\n"sv, RasterFormat::png},
    {0, "\xff\xd8\xff"sv, RasterFormat::jpeg},
    {0, "GIF87a"sv, RasterFormat::other},
    {0, "GIF89a"sv, RasterFormat::other},
    {0, "BM"sv, RasterFormat::other},                              // BMP
    {0, "\x00\x00\x01\x00"sv, RasterFormat::other},                // ICO
    {0, "\x00\x00\x02\x00"sv, RasterFormat::other},                // CUR
    {0, "II*\x00"sv, RasterFormat::other},                         // TIFF, little-endian
    {0, "MM\x00*"sv, RasterFormat::other},                         // TIFF, big-endian
    {0, "icns"sv, RasterFormat::other},                            // Apple icon set
    {0, "8BPS"sv, RasterFormat::other},                            // layered editor files
    {0, "qoif"sv, RasterFormat::other},                            // QOI
    {0, "DDS "sv, RasterFormat::other},                            // DirectDraw surface
    {0, "\x76\x2f\x31\x01"sv, RasterFormat::other},                // OpenEXR
    {0, "#?RADIANCE"sv, RasterFormat::other},                      // Radiance HDR
    {0, "/* XPM */"sv, RasterFormat::other},                       // XPM
    {0, "\xff\x0a"sv, RasterFormat::other},                        // JPEG XL codestream
    {0, "\x00\x00\x00\x0cJXL \r\n\x87\n"sv, RasterFormat::other},  // JPEG XL container
    {0, "\x00\x00\x00\x0cjP  \r\n\x87\n"sv, RasterFormat::other},  // JPEG 2000
    {4, "ftypavif"sv, RasterFormat::other},
    {4, "ftypavis"sv, RasterFormat::other},
    {4, "ftypheic"sv, RasterFormat::other},
    {4, "ftypheix"sv, RasterFormat::other},
    {4, "ftypmif1"sv, RasterFormat::other},
    {4, "ftypmsf1"sv, RasterFormat::other},
};

bool matches(std::span<const std::uint8_t> bytes, const Signature& signature) {
  if (bytes.size() < signature.offset + signature.bytes.size()) return false;
  return std::equal(signature.bytes.begin(), signature.bytes.end(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(signature.offset),
                    [](char expected, std::uint8_t actual) {
                      return static_cast<std::uint8_t>(expected) == actual;
                    });
}

bool is_netpbm(std::span<const std::uint8_t> bytes) {
  // "P1" to "P7" followed by white space (P7 is PAM).
  return bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' &&
         (bytes[2] == ' ' || bytes[2] == '\t' || bytes[2] == '\n' || bytes[2] == '\r');
}

bool is_webp(std::span<const std::uint8_t> bytes) {
  // "RIFF", a 4-byte length, then "WEBP".
  return matches(bytes, {0, "RIFF"sv, RasterFormat::other}) &&
         matches(bytes, {8, "WEBP"sv, RasterFormat::other});
}

}  // namespace

std::optional<RasterFormat> detect_raster_format(std::span<const std::uint8_t> bytes) {
  for (const Signature& signature : kSignatures) {
    if (matches(bytes, signature)) return signature.format;
  }
  if (is_netpbm(bytes) || is_webp(bytes)) return RasterFormat::other;
  return std::nullopt;
}

}  // namespace tovanel::package::artwork
