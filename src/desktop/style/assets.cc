/*
 * Maps a fixed set of asset names to Qt resource paths, hands out views of their bytes, and
 * renders them as tinted, cached images. tinted() checks a small static cache, then loads the
 * bytes through load(). It draws the PNG or SVG into a transparent image at device resolution and
 * floods it with the colour, keeping the drawn alpha. A name absent from kEntries loads nothing.
 */
#include "desktop/style/assets.h"

#include <QPainter>
#include <QResource>
#include <QString>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace tovanel::desktop {
namespace {

struct Entry {
  std::string_view name;
  const char* path;
};

constexpr std::array<Entry, 5> kEntries = {{
    {"add", ":/tovanel/add.svg"},
    {"check-on", ":/tovanel/check-on.svg"},
    {"check-mixed", ":/tovanel/check-mixed.svg"},
    {"invite-to-session", ":/tovanel/invite-to-session.svg"},
    {"volume", ":/tovanel/volume.png"},
}};

// Returns a pointer into the static table, which stays valid for the program's life.
const Entry* find(std::string_view name) {
  const auto it = std::find_if(kEntries.begin(), kEntries.end(),
                               [&](const Entry& e) { return e.name == name; });
  return it == kEntries.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::span<const std::byte>> Assets::load(std::string_view name) {
  const Entry* entry = find(name);
  if (entry == nullptr) return std::nullopt;
  const QResource resource(QString::fromLatin1(entry->path));
  // Resources are compiled uncompressed, so data() points into the program.
  if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression)
    return std::nullopt;
  return std::span<const std::byte>(reinterpret_cast<const std::byte*>(resource.data()),
                                    static_cast<std::size_t>(resource.size()));
}

QImage Assets::tinted(std::string_view name, QSizeF size, const QColor& color,
                      qreal device_pixel_ratio) {
  // Controls ask for the same few marks at every paint; parsing and
  // rasterising them each time would dominate a window of check boxes.
  struct Key {
    std::string name;
    qreal width;
    qreal height;
    QRgb color;
    qreal ratio;
    bool operator==(const Key&) const = default;
  };
  static std::vector<std::pair<Key, QImage>> cache;
  constexpr std::size_t kCacheLimit = 64;
  // The colour is compared through its 8-bit-per-channel rgba(), so colours that differ only in
  // finer precision share an entry.
  Key key{std::string(name), size.width(), size.height(), color.rgba(), device_pixel_ratio};
  for (const auto& [cached_key, image] : cache) {
    if (cached_key == key) return image;
  }
  const std::optional<std::span<const std::byte>> bytes = load(name);
  // An unknown name is not cached, so it is looked up again on each call.
  if (!bytes) return {};
  const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data()),
                                                  static_cast<qsizetype>(bytes->size()));
  // Example: 16 by 16 at ratio 1.5 gives 24 by 24 pixels, and a width of 10.2 at ratio 2 gives
  // ceil(20.4) = 21.
  const QSize pixels(static_cast<int>(std::ceil(size.width() * device_pixel_ratio)),
                     static_cast<int>(std::ceil(size.height() * device_pixel_ratio)));
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF target(QPointF(0, 0), QSizeF(size.width() * device_pixel_ratio,
                                              size.height() * device_pixel_ratio));
    // "volume" is the only PNG entry; every other name is rendered as SVG.
    if (name == "volume") {
      painter.drawImage(target, QImage::fromData(data, "PNG"));
    } else {
      QSvgRenderer renderer(data);
      renderer.render(&painter, target);
    }
    // SourceIn gives every pixel the fill colour while multiplying its alpha by the alpha already
    // drawn there.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
  }
  image.setDevicePixelRatio(device_pixel_ratio);
  // Hits never move an entry, so the oldest inserted entry is dropped first, in first-in first-out
  // order.
  if (cache.size() >= kCacheLimit) cache.erase(cache.begin());
  cache.emplace_back(std::move(key), image);
  return image;
}

}  // namespace tovanel::desktop
