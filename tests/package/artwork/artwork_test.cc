/*
 * Tests `decode`, which turns PNG, JPEG or restricted SVG icon bytes into a square straight-alpha
 * RGBA image of a requested size, either `kRowIconSize` or `kLargeIconSize`. Checks run in this
 * order: requested size, a 64 KiB byte limit, then format-specific rules. For rasters, the rules
 * are header dimensions of at most 512 per edge and decoder errors. For SVG, they are a 16 KiB
 * limit, a node count limit, allowed elements and gradient-only local references. Successful
 * results fit the picture into the square by its longer edge and centre it. Transparent padding
 * fills the rest. Helpers build inputs with Qt, and `failure` and `decoded` wrap `decode` for the
 * two outcomes.
 */
#include "package/artwork/artwork.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovanel::package::artwork {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Expected error texts shared by several tests, compared exactly.
constexpr std::string_view kUnsupported = "app icons support PNG, JPEG or simple SVG";
constexpr std::string_view kShapesOnly =
    "SVG icons support shapes and gradients; use PNG for other artwork";
constexpr std::string_view kLocalGradients = "SVG icon references are limited to local gradients";
constexpr std::string_view kExternal = "SVG icon cannot refer to external resources";

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// A quality of -1 leaves the writer at its default. The raw encoded bytes come back so they can be
// cut or altered before decoding.
Bytes encode(const QImage& image, const char* format, int quality = -1) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
  return Bytes(data.begin(), data.end());
}

Bytes solid_png(int width, int height, QColor colour = QColor(20, 120, 220)) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  return encode(image, "png");
}

// Computes the bit-by-bit reflected CRC-32 that PNG chunks use. `0u - (crc & 1u)` is all ones when
// the low bit is set and zero otherwise, so the polynomial is XORed in only on those steps.
std::uint32_t crc32(const std::uint8_t* data, std::size_t length) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put_be32(std::uint8_t* at, std::uint32_t value) {
  // Writes the most significant byte first, as PNG stores integers. For example, 0x00000200
  // becomes 00 00 02 00.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// `png` with the width and height in its header chunk replaced (and the
// chunk's checksum fixed, so the decoder accepts the header as genuine).
Bytes with_png_header_size(Bytes png, std::uint32_t width, std::uint32_t height) {
  // 8-byte signature, then the header chunk: length, "IHDR", 13 bytes, CRC.
  put_be32(png.data() + 16, width);
  // The height follows the width: bytes 16–19 hold the width and 20–23 the height.
  put_be32(png.data() + 20, height);
  // The checksum covers the 4 type bytes and the 13 data bytes, 17 bytes from offset 12. It sits
  // right after them at 16 + 13 = 29.
  put_be32(png.data() + 29, crc32(png.data() + 12, 17));
  return png;
}

struct Rgba {
  std::uint8_t r, g, b, a;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

std::ostream& operator<<(std::ostream& out, const Rgba& p) {
  return out << '(' << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a) << ')';
}

// Pixels are stored row by row, four bytes each. At size 48, (x 2, y 1) starts at (1 × 48 + 2) × 4
// = 200.
Rgba pixel(const Image& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * image.size + x) * 4;
  return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kBlue{20, 120, 220, 255};
constexpr Rgba kHalfRed{200, 10, 10, 128};

// Gives `"<decoded>"` on success so that a check expecting an error message fails with a readable
// value.
std::string failure(const Bytes& bytes, std::uint32_t size = kRowIconSize) {
  const auto result = decode(bytes, size);
  return result ? std::string("<decoded>") : result.error();
}

// Besides succeeding, the result must be `size` pixels square with exactly size × size × 4 bytes.
// A failure gives an empty `Image` so the caller can go on.
Image decoded(const Bytes& bytes, std::uint32_t size = kRowIconSize) {
  auto result = decode(bytes, size);
  EXPECT_TRUE(result.has_value()) << result.error();
  if (!result) return {};
  EXPECT_EQ(result->size, size);
  EXPECT_EQ(result->rgba.size(), std::size_t{size} * size * 4);
  return std::move(*result);
}

// The size is refused before the bytes are looked at. The 70000-byte input would also break the 64
// KiB limit, yet the size message wins.
TEST(Decode, RefusesSizesOtherThan48And120BeforeLookingAtTheBytes) {
  const Bytes png = solid_png(48, 48);
  for (const std::uint32_t size : {0u, 1u, 24u, 47u, 49u, 96u, 119u, 121u, 4096u}) {
    EXPECT_EQ(failure(png, size), "unsupported display icon size") << size;
  }
  EXPECT_EQ(failure(Bytes(70000, 0), 7), "unsupported display icon size");
}

TEST(Decode, RefusesMoreThan64KiB) {
  // 65537 bytes is one over 64 × 1024 = 65536.
  EXPECT_EQ(failure(Bytes(65537, ' ')), "display icon exceeds 64 KiB");
  // At exactly 64 KiB the size passes and the bytes are judged as SVG text.
  EXPECT_EQ(failure(Bytes(65536, ' ')), "SVG icon exceeds 16 KiB");
}

TEST(DecodeRaster, WidePictureIsShrunkAndCentredVertically) {
  const Image image = decoded(solid_png(100, 50));
  for (std::uint32_t y = 0; y < 48; ++y) {
    for (std::uint32_t x = 0; x < 48; ++x) {
      // 100 × 50 fits at 48 × 24, and (48 − 24) / 2 = 12 rows above, so rows 12 to 35 hold the
      // picture.
      const bool covered = y >= 12 && y <= 35;
      ASSERT_EQ(pixel(image, x, y), covered ? kBlue : kClear) << x << ", " << y;
    }
  }
}

TEST(DecodeRaster, TallPictureIsEnlargedAndCentredHorizontally) {
  // 10 x 20 at 120 becomes 60 x 120 at column 30.
  const Image image = decoded(solid_png(10, 20, QColor(200, 10, 10, 128)), kLargeIconSize);
  for (std::uint32_t x = 0; x < 120; ++x) {
    const bool covered = x >= 30 && x < 90;
    // The top and bottom rows show the picture spans the full 120-pixel height. Its half alpha,
    // 128, comes back unchanged, not premultiplied.
    EXPECT_EQ(pixel(image, x, 0), covered ? kHalfRed : kClear) << x;
    EXPECT_EQ(pixel(image, x, 119), covered ? kHalfRed : kClear) << x;
  }
}

TEST(DecodeRaster, PictureOfTheRequestedSizeIsCopiedExactly) {
  // Every pixel differs, several are translucent and one is transparent but
  // coloured: any resampling would change some of them.
  QImage picture(48, 48, QImage::Format_ARGB32);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x)
      picture.setPixel(x, y, qRgba(x * 5, y * 5, (x * y) % 256, 255 - ((x + y) % 4) * 60));
  }
  // Pixel (0, 0) keeps a colour under zero alpha. An exact copy must return it as is, which a
  // premultiplied path would turn into zeros.
  picture.setPixel(0, 0, qRgba(9, 8, 7, 0));

  const Image image = decoded(encode(picture, "png"));
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      const QRgb expected = picture.pixel(x, y);
      ASSERT_EQ(pixel(image, x, y), (Rgba{static_cast<std::uint8_t>(qRed(expected)),
                                          static_cast<std::uint8_t>(qGreen(expected)),
                                          static_cast<std::uint8_t>(qBlue(expected)),
                                          static_cast<std::uint8_t>(qAlpha(expected))}))
          << x << ", " << y;
    }
  }
}

TEST(DecodeRaster, DecodesJpeg) {
  QImage picture(30, 10, QImage::Format_RGB32);
  picture.fill(QColor(40, 160, 90));
  // JPEG is lossy, so the colour is checked within 4 of the source, while alpha is always opaque.
  const Image image = decoded(encode(picture, "jpeg", 95), kLargeIconSize);
  // 120 x 40 at row 40.
  EXPECT_EQ(pixel(image, 60, 39), kClear);
  EXPECT_EQ(pixel(image, 60, 80), kClear);
  for (const std::uint32_t y : {40u, 60u, 79u}) {
    const Rgba p = pixel(image, 60, y);
    EXPECT_EQ(p.a, 255);
    EXPECT_NEAR(p.r, 40, 4);
    EXPECT_NEAR(p.g, 160, 4);
    EXPECT_NEAR(p.b, 90, 4);
  }
}

// The message names the format and the dimensions read from the header. Each edge over 512 is
// refused alone.
TEST(DecodeRaster, EdgesAbove512AreRefusedFromTheHeader) {
  EXPECT_EQ(failure(solid_png(513, 10)),
            "PNG icon is 513 x 10 pixels; icons may be at most 512 x 512");
  EXPECT_EQ(failure(solid_png(10, 513)),
            "PNG icon is 10 x 513 pixels; icons may be at most 512 x 512");
  QImage wide(600, 4, QImage::Format_RGB32);
  wide.fill(Qt::white);
  EXPECT_EQ(failure(encode(wide, "jpeg")),
            "JPEG icon is 600 x 4 pixels; icons may be at most 512 x 512");
  // A small picture whose header claims 100000 x 100000 pixels is refused by
  // the header alone, before the decoder would size a buffer from it.
  EXPECT_EQ(failure(with_png_header_size(solid_png(2, 2), 100000, 100000)),
            "PNG icon is 100000 x 100000 pixels; icons may be at most 512 x 512");

  // 512 × 512, the largest allowed, decodes.
  EXPECT_TRUE(decode(solid_png(512, 512), kLargeIconSize).has_value());
}

TEST(DecodeRaster, MalformedDataFailsWithTheDecodersMessage) {
  // Truncated inputs are checked by message prefix only, since the decoder's own detail follows
  // the prefix.
  const Bytes png = solid_png(20, 20);
  QImage picture(20, 20, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const Bytes jpeg = encode(picture, "jpeg");
  const struct {
    const char* name;
    Bytes bytes;
    std::string_view prefix;
  } cases[] = {
      {"png signature only", Bytes(png.begin(), png.begin() + 8), "PNG icon could not be decoded"},
      {"png cut after header", Bytes(png.begin(), png.begin() + 40),
       "PNG icon could not be decoded"},
      {"jpeg start only", Bytes(jpeg.begin(), jpeg.begin() + 3), "JPEG icon could not be decoded"},
      {"jpeg cut in half", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2),
       "JPEG icon could not be decoded"},
  };
  for (const auto& c : cases) {
    const std::string message = failure(c.bytes);
    EXPECT_EQ(message.substr(0, c.prefix.size()), c.prefix) << c.name << ": " << message;
  }
}

TEST(DecodeRaster, OtherImageFormatsAreRefusedByName) {
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"gif89a", bytes_of(std::string_view(
                     "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00\x00"
                     "\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                     35))},
      {"gif87a", bytes_of("GIF87a")},
      {"bmp", encode(picture, "bmp")},
      {"webp", bytes_of(std::string_view("RIFF\x10\x00\x00\x00WEBPVP8 ", 16))},
      {"tiff", bytes_of(std::string_view("II*\x00\x08\x00\x00\x00", 8))},
      {"invalid utf-8 that is no image", bytes_of("<svg>\xc3\x28</svg>")},
      {"utf-16 text", bytes_of(std::string_view("\xff\xfe<\x00s\x00v\x00g\x00", 10))},
  };
  // Formats other than PNG and JPEG, and bytes that are neither an image nor UTF-8 SVG text, all
  // fail with the same message.
  for (const auto& c : cases) EXPECT_EQ(failure(c.bytes), kUnsupported) << c.name;
}

// A 10 x 20 document whose body is `body`.
Bytes svg(std::string_view body, std::string_view root_attributes = "width='10' height='20'") {
  std::string text =
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' ";
  text.append(root_attributes).append(">").append(body).append("</svg>");
  return bytes_of(text);
}

TEST(DecodeSvg, IsScaledToFitAndCentred) {
  // 10 x 20 at 48 draws 24 x 48 from column 12.
  const Image image = decoded(svg("<rect width='10' height='20' fill='#ff0000'/>"));
  for (const std::uint32_t y : {0u, 24u, 47u}) {
    // Columns 11 and 36 lie just outside the 24-column span of 12 to 35, checked at the top,
    // middle and bottom rows.
    EXPECT_EQ(pixel(image, 11, y), kClear) << y;
    EXPECT_EQ(pixel(image, 12, y), (Rgba{255, 0, 0, 255})) << y;
    EXPECT_EQ(pixel(image, 35, y), (Rgba{255, 0, 0, 255})) << y;
    EXPECT_EQ(pixel(image, 36, y), kClear) << y;
  }
  // The view box is what gets fitted, at either size.
  const Image large = decoded(
      svg("<circle cx='5' cy='5' r='5' fill='#0000ff'/>", "viewBox='0 0 10 10'"), kLargeIconSize);
  EXPECT_EQ(pixel(large, 60, 60), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixel(large, 2, 2), kClear);
}

TEST(DecodeSvg, TranslucentColoursComeBackAsStraightAlpha) {
  const Image image =
      decoded(svg("<rect width='10' height='20' fill='#c86432' fill-opacity='0.5'/>"));
  const Rgba p = pixel(image, 24, 24);
  // Half opacity gives alpha near 128 while the colour channels stay near the fill's own values.
  // Premultiplied output would have roughly halved them.
  EXPECT_NEAR(p.a, 128, 1);
  EXPECT_NEAR(p.r, 200, 2);
  EXPECT_NEAR(p.g, 100, 2);
  EXPECT_NEAR(p.b, 50, 2);
}

TEST(DecodeSvg, LocalGradientReferencesAreAccepted) {
  const Image image =
      decoded(svg("<defs><linearGradient id='g'><stop offset='0' stop-color='#00ff00'/><stop "
                  "offset='1' stop-color='#00ff00'/>"
                  "</linearGradient></defs><rect width='10' height='20' fill='url(#g)'/>"));
  // Both stops have the same colour, so the gradient fill must give that exact opaque colour
  // anywhere inside the rect.
  EXPECT_EQ(pixel(image, 24, 24), (Rgba{0, 255, 0, 255}));
}

TEST(DecodeSvg, RefusesWhatIconsMayNotContain) {
  const struct {
    const char* name;
    Bytes bytes;
    std::string_view message;
  } cases[] = {
      {"text", svg("<text x='1' y='10'>Hi</text>"), kShapesOnly},
      {"text inside a group", svg("<g><rect width='1' height='1'/><text>Hi</text></g>"),
       kShapesOnly},
      {"prefixed text", bytes_of("<s:svg xmlns:s='http://www.w3.org/2000/svg'><s:text/></s:svg>"),
       kShapesOnly},
      {"image", svg("<image width='10' height='10' href='a.png'/>"), kShapesOnly},
      {"use", svg("<use/>"), kShapesOnly},
      {"style sheet", svg("<style>rect{fill:red}</style>"), kShapesOnly},
      {"gradient inheriting through xlink:href",
       svg("<defs><linearGradient id='a'/><linearGradient id='b' xlink:href='#a'/></defs>"),
       kLocalGradients},
      {"plain href", svg("<rect href='#a' width='1' height='1'/>"), kLocalGradients},
      {"other document", svg("<rect fill='url(other.svg#g)' width='1' height='1'/>"), kExternal},
      {"web address", svg("<rect fill='url(https://example.com/g)' width='1' height='1'/>"),
       kExternal},
      {"empty fragment", svg("<rect fill='url(#)' width='1' height='1'/>"), kExternal},
      {"unclosed", svg("<rect fill='url(#g' width='1' height='1'/>"), kExternal},
      {"second reference external",
       svg("<rect style='x' fill='url(#g) url(a.svg#h)' width='1' height='1'/>"), kExternal},
      {"nested", svg("<rect fill='url(#url(a.svg))' width='1' height='1'/>"), kExternal},
      {"upper case", svg("<rect fill='URL(a.svg#g)' width='1' height='1'/>"), kExternal},
      {"in a style value", svg("<rect style='fill:url(a.svg#g)' width='1' height='1'/>"),
       kExternal},
      {"escaped in markup", svg("<rect fill='&#117;rl(a.svg)' width='1' height='1'/>"), kExternal},
  };
  // Any `url(...)` that is not a single non-empty local fragment counts as external. This covers
  // upper case, several references, style values and character references that spell the function
  // name.
  for (const auto& c : cases) EXPECT_EQ(failure(c.bytes), c.message) << c.name;
}

TEST(DecodeSvg, LimitsSizeAndNodeCount) {
  // Builds a document of exactly `total` bytes by padding a comment, so the byte limit is tested
  // apart from any content.
  const auto padded = [](std::size_t total) {
    const std::string head = "<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'><!--";
    const std::string tail = "--></svg>";
    return bytes_of(head + std::string(total - head.size() - tail.size(), 'x') + tail);
  };
  // 16384 bytes is exactly 16 KiB and is accepted, while one byte more is refused.
  EXPECT_TRUE(decode(padded(16384), kRowIconSize).has_value());
  EXPECT_EQ(failure(padded(16385)), "SVG icon exceeds 16 KiB");

  // The root element plus `rects` elements.
  const auto with_rects = [](std::size_t rects) {
    std::string body;
    for (std::size_t i = 0; i < rects; ++i) body += "<rect/>";
    return svg(body, "width='1' height='1'");
  };
  // 511 rects plus the root make 512 elements, which passes. 512 rects make 513 and fail.
  EXPECT_TRUE(decode(with_rects(511), kRowIconSize).has_value());
  EXPECT_EQ(failure(with_rects(512)), "SVG icon has more than 512 XML nodes");
}

TEST(DecodeSvg, MalformedOrUnsizedDocumentsFail) {
  const struct {
    const char* name;
    Bytes bytes;
    std::string_view message;
  } cases[] = {
      {"document type",
       bytes_of(
           "<!DOCTYPE svg [<!ENTITY a 'aaaa'>]><svg xmlns='http://www.w3.org/2000/svg'>&a;</svg>"),
       "SVG icon may not contain a document type declaration"},
      {"unclosed element", bytes_of("<svg xmlns='http://www.w3.org/2000/svg'><rect>"),
       "SVG icon is not well-formed XML: "},
      {"undeclared entity", svg("&nope;"), "SVG icon is not well-formed XML: "},
      {"empty", Bytes{}, "SVG icon is not well-formed XML: "},
      {"no svg root", bytes_of("<g/>"), "SVG icon could not be read as an SVG document"},
      {"zero width", svg("", "width='0' height='10'"), "SVG has an invalid size"},
  };
  // Parser errors add detail after the fixed text, so only the prefix is compared.
  for (const auto& c : cases) {
    const std::string message = failure(c.bytes);
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.name << ": " << message;
  }
}

TEST(DecodeSvg, ReadsTheBytesAsUtf8WhateverTheDeclarationSays) {
  // Checker and renderer must read the same characters; a declared encoding
  // that disagrees with the bytes is ignored rather than followed.
  for (const std::string_view prolog :
       {"<?xml version='1.0' encoding='UTF-16'?>", "\xef\xbb\xbf"}) {
    // The title holds non-ASCII UTF-8 bytes, and the 2 × 2 rect covers the whole canvas, so its
    // colour must reach pixel (24, 24) for both prologs.
    const Image image = decoded(
        bytes_of(std::string(prolog) +
                 "<svg xmlns='http://www.w3.org/2000/svg' width='2' height='2'>"
                 "<title>caf\xc3\xa9</title><rect width='2' height='2' fill='#102030'/></svg>"));
    EXPECT_EQ(pixel(image, 24, 24), (Rgba{16, 32, 48, 255})) << prolog;
  }
}

}  // namespace
}  // namespace tovanel::package::artwork
