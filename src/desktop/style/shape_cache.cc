#include "desktop/style/shape_cache.h"

#include <QImage>
#include <QPainter>
#include <QTransform>
#include <cmath>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tovanel::desktop {
namespace {

struct Key {
  RoundedShape shape;
  qreal scale = 1;
  qreal opacity = 1;
  friend bool operator==(const Key&, const Key&) = default;
};

struct KeyHash {
  std::size_t operator()(const Key& key) const noexcept {
    std::size_t seed = 0;
    const auto mix = [&seed](std::size_t value) {
      seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    const std::hash<qreal> real;
    const QRectF& r = key.shape.rect;
    for (const qreal v : {r.x(), r.y(), r.width(), r.height(), key.shape.radius,
                          key.shape.pen_width, key.scale, key.opacity})
      mix(real(v));
    mix(std::hash<quint64>()(static_cast<quint64>(key.shape.color.rgba64())));
    return seed;
  }
};

struct Entry {
  Key key;
  QImage image;
  // Where the image goes, in device pixels from where the painter's logical
  // origin lands.
  QPoint origin;
  // Hairline outlines: the parts drawn directly, in the same frame as
  // `origin`; the image holds the rest.
  std::vector<QRect> bands;
  // A hairline outline that cannot be split; drawn directly every time.
  bool direct_only = false;
  // A large area of the image, in image pixels, that is all one opaque
  // colour or all clear. It is filled with that colour, or left alone,
  // instead of composited, and `parts` (the rest of the image) are
  // composited: a wide field's box then blends only its edges.
  std::optional<QRect> uniform;
  std::optional<QColor> uniform_fill;
  std::vector<QRect> parts;

  // What the entry costs the cache: its pixels and some bookkeeping.
  [[nodiscard]] std::size_t bytes() const {
    return static_cast<std::size_t>(image.sizeInBytes()) + sizeof(Entry);
  }
};

class Cache {
 public:
  const Entry* find(const Key& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, it->second);
    return &*it->second;
  }

  const Entry* insert(Entry entry) {
    const std::size_t size = entry.bytes();
    if (size > ShapeCache::kByteLimit) return nullptr;
    while (bytes_ + size > ShapeCache::kByteLimit && !entries_.empty()) {
      bytes_ -= entries_.back().bytes();
      index_.erase(entries_.back().key);
      entries_.pop_back();
    }
    entries_.push_front(std::move(entry));
    index_.emplace(entries_.front().key, entries_.begin());
    bytes_ += size;
    return &entries_.front();
  }

  [[nodiscard]] std::size_t bytes() const noexcept { return bytes_; }

 private:
  std::list<Entry> entries_;
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
  std::size_t bytes_ = 0;
};

Cache& cache() {
  static Cache instance;
  return instance;
}

void draw_directly(QPainter& painter, const RoundedShape& shape) {
  if (shape.pen_width == 0) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(shape.color);
  } else {
    painter.setPen(QPen(shape.color, shape.pen_width));
    painter.setBrush(Qt::NoBrush);
  }
  painter.drawRoundedRect(shape.rect, shape.radius, shape.radius);
}

bool whole(qreal v) {
  return v == std::floor(v);
}

// The shape alone on a transparent image covering its device pixels.
Entry rasterise(const Key& key) {
  const qreal margin = key.shape.pen_width + 1;
  const QRectF bounds = key.shape.rect.adjusted(-margin, -margin, margin, margin);
  const QRect area =
      QRectF(bounds.topLeft() * key.scale, bounds.size() * key.scale).toAlignedRect();
  Entry entry;
  entry.key = key;
  entry.image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
  entry.origin = area.topLeft();
  entry.image.fill(Qt::transparent);
  QPainter painter(&entry.image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(key.opacity);
  painter.setTransform(QTransform(key.scale, 0, 0, key.scale, -area.x(), -area.y()));
  draw_directly(painter, key.shape);
  return entry;
}

// Below this many device pixels, the area is left to the one composite: a
// fill and four smaller composites would cost more than they save.
constexpr int kUniformAreaFrom = 4096;

// Finds the area inside the shape's corners and edges and keeps it when its
// pixels are all the same opaque colour or all clear, which compositing
// would copy or leave alone pixel for pixel.
void find_uniform(Entry& entry) {
  const Key& key = entry.key;
  const qreal scale = key.scale;
  const QRectF shape(key.shape.rect.topLeft() * scale, key.shape.rect.size() * scale);
  const qreal corner = (key.shape.radius + key.shape.pen_width + 1) * scale;
  const qreal edge = (key.shape.pen_width + 1) * scale;
  const QRectF within =
      shape.adjusted(corner, edge, -corner, -edge).translated(-QPointF(entry.origin));
  const int left = static_cast<int>(std::ceil(within.left()));
  const int top = static_cast<int>(std::ceil(within.top()));
  const int right = static_cast<int>(std::floor(within.right()));
  const int bottom = static_cast<int>(std::floor(within.bottom()));
  const QRect inner(QPoint(left, top), QPoint(right - 1, bottom - 1));
  if (inner.width() * inner.height() < kUniformAreaFrom || !entry.image.rect().contains(inner) ||
      entry.image.format() != QImage::Format_ARGB32_Premultiplied) {
    return;
  }
  const QRgb value = reinterpret_cast<const QRgb*>(entry.image.constScanLine(top))[left];
  if (value != 0 && qAlpha(value) != 255) return;
  for (int y = top; y <= inner.bottom(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(entry.image.constScanLine(y));
    for (int x = left; x <= inner.right(); ++x)
      if (line[x] != value) return;
  }
  const QRect all = entry.image.rect();
  entry.uniform = inner;
  if (value != 0) entry.uniform_fill = QColor::fromRgba(value);
  entry.parts = {
      QRect(QPoint(0, 0), QPoint(inner.left() - 1, all.bottom())),
      QRect(QPoint(inner.right() + 1, 0), all.bottomRight()),
      QRect(QPoint(inner.left(), 0), QPoint(inner.right(), inner.top() - 1)),
      QRect(QPoint(inner.left(), inner.bottom() + 1), QPoint(inner.right(), all.bottom())),
  };
  std::erase_if(entry.parts, [](const QRect& part) { return part.isEmpty(); });
}

// Composites the entry's image at its origin, with the painter in device
// pixels.
void composite(QPainter& painter, const Entry& entry) {
  if (!entry.uniform || painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
    painter.drawImage(entry.origin, entry.image);
    return;
  }
  if (entry.uniform_fill)
    painter.fillRect(entry.uniform->translated(entry.origin), *entry.uniform_fill);
  for (const QRect& part : entry.parts)
    painter.drawImage(entry.origin + part.topLeft(), entry.image, part);
}

void draw_bands(QPainter& painter, const Entry& entry) {
  for (const QRect& band : entry.bands) {
    painter.save();
    painter.setClipRect(band, Qt::IntersectClip);
    draw_directly(painter, entry.key.shape);
    painter.restore();
  }
}

// A hairline outline is drawn segment by segment, and where segments meet at
// the rounded corners some pixels are blended twice; composited from an
// image, such a pixel would come out slightly differently. The straight runs
// between the corners are blended once per pixel, so they come from the
// image, and the bands holding the corners are drawn directly, clipped. The
// split is checked once against direct drawing on a busy background; a shape
// that does not match is always drawn directly.
Entry rasterise_hairline(const Key& key) {
  Entry entry = rasterise(key);
  const QRect area(entry.origin, entry.image.size());
  const QRectF& rect = key.shape.rect;
  const qreal reach = key.shape.radius + key.shape.pen_width + 2;
  const int left_end = static_cast<int>(std::ceil(rect.left() + reach));
  const int right_start = static_cast<int>(std::floor(rect.right() - reach));
  if (left_end >= right_start) {
    entry.image = QImage();
    entry.direct_only = true;
    return entry;
  }
  entry.bands = {QRect(QPoint(area.left(), area.top()), QPoint(left_end - 1, area.bottom())),
                 QRect(QPoint(right_start, area.top()), QPoint(area.right(), area.bottom()))};
  {
    QPainter clear(&entry.image);
    clear.setCompositionMode(QPainter::CompositionMode_Clear);
    for (const QRect& band : entry.bands)
      clear.fillRect(band.translated(-area.topLeft()), Qt::black);
  }

  QImage busy(area.size(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < busy.height(); ++y) {
    for (int x = 0; x < busy.width(); ++x)
      busy.setPixel(x, y, qRgb((x * 37 + y * 11) & 0xff, (x * 5 + y * 53) & 0xff, (x * y) & 0xff));
  }
  const QTransform to_image = QTransform::fromTranslate(-area.x(), -area.y());
  QImage direct = busy;
  {
    QPainter painter(&direct);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(key.opacity);
    painter.setTransform(to_image);
    draw_directly(painter, key.shape);
  }
  QImage split = busy;
  {
    QPainter painter(&split);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(0, 0, entry.image);
    painter.setOpacity(key.opacity);
    painter.setTransform(to_image);
    draw_bands(painter, entry);
  }
  if (split != direct) {
    entry.image = QImage();
    entry.bands.clear();
    entry.direct_only = true;
  }
  return entry;
}

}  // namespace

void ShapeCache::draw(QPainter& painter, const RoundedShape& shape) {
  const QTransform device = painter.deviceTransform();
  const qreal scale = device.m11();
  const bool aligned = device.type() <= QTransform::TxScale && scale > 0 && device.m22() == scale &&
                       whole(device.dx()) && whole(device.dy());
  // Outlines of at most one device pixel (see rasterise_hairline) are split
  // only at whole-pixel scale.
  const bool hairline = shape.pen_width > 0 && shape.pen_width * scale <= 1;
  if (!aligned || (hairline && device.type() > QTransform::TxTranslate)) {
    draw_directly(painter, shape);
    return;
  }
  const Key key{shape, scale, painter.opacity()};
  const Entry* entry = cache().find(key);
  if (entry == nullptr) {
    Entry made = hairline ? rasterise_hairline(key) : rasterise(key);
    if (!made.direct_only) find_uniform(made);
    entry = cache().insert(std::move(made));
  }
  if (entry == nullptr || entry->direct_only) {
    draw_directly(painter, shape);
    return;
  }
  if (device.type() <= QTransform::TxTranslate) {
    // The common case, spared a save and restore of the whole painter state.
    const qreal opacity = painter.opacity();
    if (opacity != 1) painter.setOpacity(1);
    composite(painter, *entry);
    if (opacity != 1) painter.setOpacity(opacity);
    draw_bands(painter, *entry);
    return;
  }
  // Composite in device pixels: the image is already at the device scale.
  painter.save();
  const QTransform target = QTransform::fromTranslate(device.dx(), device.dy());
  painter.setWorldTransform(target * device.inverted() * painter.worldTransform());
  painter.setOpacity(1);
  const QTransform now = painter.deviceTransform();
  if (now.type() <= QTransform::TxTranslate && now.dx() == device.dx() && now.dy() == device.dy()) {
    composite(painter, *entry);
    painter.restore();
    return;
  }
  painter.restore();
  draw_directly(painter, shape);
}

std::size_t ShapeCache::bytes() {
  return cache().bytes();
}

}  // namespace tovanel::desktop
