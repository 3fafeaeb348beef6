/*
 * Checks ShapeCache, which draws antialiased filled or outlined rounded rectangles from stored
 * images, against QPainter::drawRoundedRect. Both are drawn on the same patterned background with
 * the same transform and opacity. Pixels must match across fills, outlines, fractional offsets,
 * scaling and wide shapes. The cache is reached through static functions, so each test draws into
 * whatever earlier draws left in it.
 */
#include "desktop/style/shape_cache.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <string>

namespace tovanel::desktop {
namespace {

// A background with every grey level and some colour, so that a blend done
// differently shows somewhere.
QImage background() {
  // qRgb gives opaque pixels, and & 0xff wraps each channel into 0 to 255: x 40, y 0 gives red 280
  // & 255 = 24.
  QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, qRgb((x * 7 + y) & 0xff, (x + y * 5) & 0xff, (x * 3) & 0xff));
  }
  return image;
}

// Where two images differ, for failure messages: the count of differing
// pixels and the first one.
std::string difference(const QImage& a, const QImage& b) {
  int count = 0;
  std::string first;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (a.pixel(x, y) == b.pixel(x, y)) continue;
      if (count++ == 0) {
        first = " first at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                QString::number(a.pixel(x, y), 16).toStdString() + " vs " +
                QString::number(b.pixel(x, y), 16).toStdString();
      }
    }
  }
  return std::to_string(count) + " pixels differ" + first;
}

// A pen_width of 0 (left out of three-value shapes) means a fill, and any other width means an
// outline of that width, as the direct drawing below does.
struct Case {
  const char* name;
  RoundedShape shape;
  qreal opacity;
  QTransform transform;
};

// Composited from the cache or drawn directly, a shape leaves the same
// pixels, through repeated draws (the second comes from the cache).
TEST(ShapeCache, SamePixelsAsDrawingDirectly) {
  // Half-pixel insets put the edges on pixel centres: box spans 0.5 to 129.5 across and 0.5 to
  // 30.5 down.
  const QRectF box = QRectF(0, 0, 130, 32).adjusted(0.5, 0.5, -0.5, -1.5);
  const QRectF wide = QRectF(0, 0, 190, 52).adjusted(0.5, 0.5, -0.5, -1.5);
  const Case cases[] = {
      {"fill", {box, 4, QColor(255, 255, 255)}, 1, QTransform::fromTranslate(20, 10)},
      {"translucent fill", {box, 4, QColor(0, 0, 0, 40)}, 1, QTransform::fromTranslate(3, 5)},
      {"faded fill", {box, 4, QColor(210, 60, 20)}, 0.6, QTransform::fromTranslate(3, 5)},
      {"focus ring", {box.adjusted(1, 1, -1, -1), 3, QColor(120, 20, 20), 2}, 1, QTransform()},
      {"hairline outline", {box, 4, QColor(180, 180, 180), 1}, 1, QTransform::fromTranslate(7, 7)},
      {"fractional offset", {box, 4, QColor(30, 90, 200)}, 1, QTransform::fromTranslate(2.5, 3.25)},
      {"scaled",
       {QRectF(4.5, 4.5, 15, 15), 4, QColor(30, 90, 200)},
       1,
       QTransform::fromScale(2, 2)},
      // Wide enough that the middle is filled or skipped, not composited.
      {"wide fill", {wide, 4, QColor(250, 250, 250)}, 1, QTransform::fromTranslate(4, 3)},
      {"wide translucent fill", {wide, 4, QColor(0, 0, 0, 40)}, 1, QTransform()},
      {"wide hairline outline", {wide, 4, QColor(180, 180, 180), 1}, 1, QTransform()},
      {"wide focus ring",
       {wide.adjusted(1, 1, -1, -1), 3, QColor(120, 20, 20), 2},
       1,
       QTransform()},
      {"wide scaled",
       {QRectF(2.5, 2.5, 90, 24), 4, QColor(30, 90, 200)},
       1,
       QTransform::fromScale(2, 2)},
  };
  for (const Case& c : cases) {
    QImage direct = background();
    QImage cached = background();
    // The second round draws over the first, so translucent shapes blend twice, and the cached
    // side reuses what round one stored.
    for (int round = 0; round < 2; ++round) {
      {
        QPainter painter(&direct);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(c.transform);
        painter.setOpacity(c.opacity);
        if (c.shape.pen_width == 0) {
          painter.setPen(Qt::NoPen);
          painter.setBrush(c.shape.color);
        } else {
          painter.setPen(QPen(c.shape.color, c.shape.pen_width));
          painter.setBrush(Qt::NoBrush);
        }
        painter.drawRoundedRect(c.shape.rect, c.shape.radius, c.shape.radius);
      }
      {
        QPainter painter(&cached);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(c.transform);
        painter.setOpacity(c.opacity);
        ShapeCache::draw(painter, c.shape);
        // draw must hand the painter back with the caller's opacity and transform.
        EXPECT_EQ(painter.opacity(), c.opacity) << c.name;
        EXPECT_EQ(painter.transform(), c.transform) << c.name;
      }
      EXPECT_TRUE(cached == direct)
          << c.name << ", round " << round << ": " << difference(cached, direct);
    }
  }
}

// Widths 20 to 1399 quarter to rectangles 5 to 349.75 wide, each a new entry. The final total
// above half the limit shows the cache keeps entries rather than emptying itself.
TEST(ShapeCache, StaysWithinItsByteLimit) {
  QImage target(400, 60, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&target);
  painter.setRenderHint(QPainter::Antialiasing);
  // Each width is a shape of its own, about 25 KiB of image each.
  for (int width = 20; width < 1400; ++width) {
    ShapeCache::draw(painter, {QRectF(0.5, 0.5, width / 4.0, 40), 4, QColor(1, 2, 3)});
    ASSERT_LE(ShapeCache::bytes(), ShapeCache::kByteLimit);
  }
  EXPECT_GT(ShapeCache::bytes(), ShapeCache::kByteLimit / 2);
}

}  // namespace
}  // namespace tovanel::desktop
