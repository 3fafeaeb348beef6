#include "package/artwork/raster.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "package/artwork/messages.h"
#include "package/artwork/resampler.h"

namespace tovanel::package::artwork {
namespace {

// Decoded pixel data may take at most 4 MiB. The edge limit keeps any
// accepted header well below that (512 x 512 x 4 bytes is 1 MiB); the
// decoder's own allocation limit, in MiB, backs it up for formats whose
// in-memory layout is wider than four bytes a pixel.
constexpr int kDecoderAllocationLimitMiB = 4;
static_assert(std::uint64_t{kMaxRasterEdge} * kMaxRasterEdge * 4 <=
              std::uint64_t{kDecoderAllocationLimitMiB} << 20);

std::string format_name(RasterFormat format) {
  return format == RasterFormat::png ? "PNG" : "JPEG";
}

std::string decoder_failure(const QImageReader& reader, RasterFormat format) {
  std::string message = format_name(format) + " icon could not be decoded";
  // The reader reports malformed data as "Unknown error"; only its other
  // texts tell the reader of the log anything.
  if (reader.error() != QImageReader::UnknownError)
    message += ": " + reader.errorString().toStdString();
  return message;
}

std::string too_large(RasterFormat format, int width, int height) {
  return format_name(format) + " icon is " + std::to_string(width) + " x " +
         std::to_string(height) + " pixels; icons may be at most " +
         std::to_string(kMaxRasterEdge) + " x " + std::to_string(kMaxRasterEdge);
}

bool within_limits(int width, int height) {
  return width >= 1 && height >= 1 && static_cast<std::uint32_t>(width) <= kMaxRasterEdge &&
         static_cast<std::uint32_t>(height) <= kMaxRasterEdge;
}

// Tightly packed rows of `converted`, which is in QImage::Format_RGBA8888.
std::vector<std::uint8_t> rgba_pixels(const QImage& converted) {
  const auto width = static_cast<std::size_t>(converted.width());
  const auto height = static_cast<std::size_t>(converted.height());
  std::vector<std::uint8_t> pixels(width * height * 4);
  for (std::size_t y = 0; y < height; ++y) {
    std::memcpy(pixels.data() + y * width * 4, converted.constScanLine(static_cast<int>(y)),
                width * 4);
  }
  return pixels;
}

Image fit(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
          std::uint32_t size) {
  // An icon drawn at the requested size is kept exactly as drawn.
  if (width == size && height == size) return Image{size, std::move(pixels)};

  const Placement placement = fit_in_square(width, height, size);
  const std::vector<std::uint8_t> scaled =
      TriangleResampler(width, height, placement.width, placement.height).resample(pixels);
  Image image{size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4, 0)};
  const std::size_t row_bytes = static_cast<std::size_t>(placement.width) * 4;
  for (std::uint32_t y = 0; y < placement.height; ++y) {
    const std::size_t at = (static_cast<std::size_t>(placement.y + y) * size + placement.x) * 4;
    std::memcpy(image.rgba.data() + at, scaled.data() + y * row_bytes, row_bytes);
  }
  return image;
}

}  // namespace

tl::expected<Image, std::string> decode_raster(std::span<const std::uint8_t> bytes,
                                               RasterFormat format, std::uint32_t size) {
  if (format == RasterFormat::other) return tl::unexpected(std::string(kUnsupportedFormat));

  // Borrow the caller's bytes; the buffer only reads them.
  const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<qsizetype>(bytes.size()));
  QBuffer buffer;
  buffer.setData(data);
  if (!buffer.open(QIODevice::ReadOnly))
    return tl::unexpected(format_name(format) + " icon could not be read");

  // The signature chose the decoder; content sniffing must not pick another.
  QImageReader reader(&buffer, format == RasterFormat::png ? "png" : "jpeg");
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  reader.setAutoTransform(false);
  reader.setAllocationLimit(kDecoderAllocationLimitMiB);

  const QSize header = reader.size();
  if (!header.isValid()) return tl::unexpected(decoder_failure(reader, format));
  if (!within_limits(header.width(), header.height())) {
    return tl::unexpected(too_large(format, header.width(), header.height()));
  }

  QImage decoded;
  if (!reader.read(&decoded) || decoded.isNull())
    return tl::unexpected(decoder_failure(reader, format));
  // The decoder sized its buffer from the header just checked; this only
  // guards the fitting below against a decoder that disagrees with itself.
  if (!within_limits(decoded.width(), decoded.height())) {
    return tl::unexpected(too_large(format, decoded.width(), decoded.height()));
  }

  // Straight alpha, bytes in R, G, B, A order whatever the decoder produced
  // (grey, palette, 16-bit, CMYK).
  const QImage converted = decoded.convertToFormat(QImage::Format_RGBA8888);
  if (converted.isNull())
    return tl::unexpected(format_name(format) + " icon could not be converted to RGBA");
  return fit(rgba_pixels(converted), static_cast<std::uint32_t>(converted.width()),
             static_cast<std::uint32_t>(converted.height()), size);
}

}  // namespace tovanel::package::artwork
