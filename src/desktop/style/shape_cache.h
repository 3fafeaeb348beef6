#pragma once

#include <QColor>
#include <QRectF>
#include <cstddef>

class QPainter;

namespace tovanel::desktop {

// A rounded rectangle, filled or outlined, in one colour.
struct RoundedShape {
  QRectF rect;
  qreal radius = 0;
  QColor color;
  // 0 fills the rectangle; otherwise the outline's pen width.
  qreal pen_width = 0;

  friend bool operator==(const RoundedShape&, const RoundedShape&) = default;
};

// Antialiased rounded rectangles rasterised once and composited at every
// paint. Rasterising the curves is most of the cost of painting a control,
// and controls paint the same few shapes over and over.
//
// Each entry holds one shape in one colour, at the painter's opacity, on a
// transparent image: compositing it lays down exactly the coverage-weighted
// colour that drawing the shape directly would blend in, so both ways give
// the same pixels. That holds when the image lands on whole device pixels
// and the shape blends each pixel once; under any other transform the shape
// is drawn directly. Outlines one device pixel wide or less blend some corner
// pixels twice: their corners are drawn directly and only the straight runs
// between come from the cache.
//
// The cache is shared by all controls, bounded in bytes, and forgets the
// least recently used entries first. UI thread only.
class ShapeCache {
 public:
  // Draws `shape` with `painter` (its antialiasing hint must be on), through
  // the cache when the painter's transform allows it.
  static void draw(QPainter& painter, const RoundedShape& shape);

  // The most bytes of images kept.
  static constexpr std::size_t kByteLimit = 24u << 20;
  // Bytes of images now kept; for tests.
  [[nodiscard]] static std::size_t bytes();
};

}  // namespace tovanel::desktop
