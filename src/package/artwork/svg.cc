#include "package/artwork/svg.h"

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "package/artwork/messages.h"

namespace tovanel::package::artwork {
namespace {

using namespace std::string_view_literals;

// Shapes, grouping, metadata and gradients: enough for icons, and nothing
// that loads fonts, images, other documents or scripts, or that animates.
constexpr std::array kAllowedElements = {
    u"svg"sv,     u"g"sv,        u"defs"sv,           u"title"sv,          u"desc"sv,
    u"path"sv,    u"rect"sv,     u"line"sv,           u"circle"sv,         u"ellipse"sv,
    u"polygon"sv, u"polyline"sv, u"linearGradient"sv, u"radialGradient"sv, u"stop"sv,
};

bool equals_ascii_ignoring_case(QStringView text, qsizetype at, std::u16string_view lower) {
  if (text.size() - at < static_cast<qsizetype>(lower.size())) return false;
  for (std::size_t k = 0; k < lower.size(); ++k) {
    char16_t c = text[at + static_cast<qsizetype>(k)].unicode();
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != lower[k]) return false;
  }
  return true;
}

// Whether an attribute value may stand: it mentions no `url(` at all, or it
// is a `url(#id)` and every `url(` in it names a non-empty fragment of this
// document. Checking every occurrence (not just the first) keeps a second,
// external reference from riding along in a list such as a style value.
// Matching ignores case because style values are CSS, where it does not
// matter.
bool url_references_are_local(QStringView value) {
  bool mentions_url = false;
  for (qsizetype at = 0; at < value.size(); ++at) {
    if (!equals_ascii_ignoring_case(value, at, u"url(")) continue;
    if (!mentions_url && at != 0) return false;
    mentions_url = true;
    qsizetype cursor = at + 4;
    if (cursor >= value.size() || value[cursor] != u'#') return false;
    const qsizetype name_start = ++cursor;
    while (cursor < value.size() && value[cursor] != u')') {
      if (value[cursor] == u'(') return false;  // no nested references
      ++cursor;
    }
    if (cursor == name_start || cursor >= value.size()) return false;
    at = cursor;  // continue after the ')': the value is scanned once
  }
  return true;
}

bool is_allowed_element(QStringView local_name) {
  return std::any_of(
      kAllowedElements.begin(), kAllowedElements.end(), [local_name](std::u16string_view allowed) {
        return local_name == QStringView(allowed.data(), static_cast<qsizetype>(allowed.size()));
      });
}

// Walks the whole document once, in order, and reports the first thing an
// icon may not contain.
tl::expected<void, std::string> check_markup(const QString& text) {
  QXmlStreamReader reader(text);
  std::size_t nodes = 0;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::DTD:
        // Refused before its declarations can be used: no entity expansion.
        return tl::unexpected(std::string("SVG icon may not contain a document type declaration"));
      case QXmlStreamReader::StartElement:
      case QXmlStreamReader::Characters:
      case QXmlStreamReader::Comment:
      case QXmlStreamReader::ProcessingInstruction:
      case QXmlStreamReader::EntityReference:
        if (++nodes > kMaxSvgNodes) {
          return tl::unexpected("SVG icon has more than " + std::to_string(kMaxSvgNodes) +
                                " XML nodes");
        }
        break;
      default:
        break;
    }
    if (reader.tokenType() != QXmlStreamReader::StartElement) continue;
    if (!is_allowed_element(reader.name())) {
      return tl::unexpected(
          std::string("SVG icons support shapes and gradients; use PNG for other artwork"));
    }
    for (const QXmlStreamAttribute& attribute : reader.attributes()) {
      if (attribute.name() == u"href") {
        return tl::unexpected(std::string("SVG icon references are limited to local gradients"));
      }
      if (!url_references_are_local(attribute.value())) {
        return tl::unexpected(std::string("SVG icon cannot refer to external resources"));
      }
    }
  }
  if (reader.hasError())
    return tl::unexpected("SVG icon is not well-formed XML: " + reader.errorString().toStdString());
  return {};
}

// Straight-alpha bytes from a premultiplied RGBA canvas: each colour channel
// divided by alpha / 255, rounded to nearest; transparent pixels all 0.
std::vector<std::uint8_t> unpremultiply(const QImage& canvas, std::uint32_t size) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4, 0);
  for (std::uint32_t y = 0; y < size; ++y) {
    const std::uint8_t* in = canvas.constScanLine(static_cast<int>(y));
    std::uint8_t* out = pixels.data() + static_cast<std::size_t>(y) * size * 4;
    for (std::uint32_t x = 0; x < size * 4; x += 4) {
      const unsigned alpha = in[x + 3];
      if (alpha == 0) continue;
      for (unsigned c = 0; c < 3; ++c) {
        const unsigned straight = (in[x + c] * 255u * 2u + alpha) / (2u * alpha);
        out[x + c] = static_cast<std::uint8_t>(std::min(straight, 255u));
      }
      out[x + 3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return pixels;
}

}  // namespace

tl::expected<Image, std::string> decode_svg(std::span<const std::uint8_t> bytes,
                                            std::uint32_t size) {
  if (bytes.size() > kMaxSvgBytes) return tl::unexpected(std::string("SVG icon exceeds 16 KiB"));
  const std::string_view utf8(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!base::is_valid_utf8(utf8)) return tl::unexpected(std::string(kUnsupportedFormat));

  // The text is decoded here, so the checker and the renderer read the very
  // same characters: an encoding declaration cannot make the renderer see
  // markup the checker did not.
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  if (auto checked = check_markup(text); !checked)
    return tl::unexpected(std::move(checked.error()));

  // Only the checked elements reach the renderer, so it has no text to lay
  // out and no image or document to load.
  QXmlStreamReader markup(text);
  QSvgRenderer renderer;
  if (!renderer.load(&markup) || !renderer.isValid()) {
    return tl::unexpected(std::string("SVG icon could not be read as an SVG document"));
  }
  const QSize intrinsic = renderer.defaultSize();
  if (intrinsic.width() <= 0 || intrinsic.height() <= 0)
    return tl::unexpected(std::string("SVG has an invalid size"));

  const double width = intrinsic.width();
  const double height = intrinsic.height();
  const double edge = size;
  const double scale = std::min(edge / width, edge / height);
  const QRectF target((edge - width * scale) / 2.0, (edge - height * scale) / 2.0, width * scale,
                      height * scale);

  QImage canvas(static_cast<int>(size), static_cast<int>(size),
                QImage::Format_RGBA8888_Premultiplied);
  if (canvas.isNull()) return tl::unexpected(std::string("SVG icon canvas could not be allocated"));
  canvas.fill(Qt::transparent);
  {
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, target);
  }
  return Image{size, unpremultiply(canvas, size)};
}

}  // namespace tovanel::package::artwork
