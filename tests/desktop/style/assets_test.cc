/*
 * Checks the images served from the program. Exactly five names are listed, and each loads as
 * non-empty bytes at the same address on every load. All but volume begin as SVG text, and unknown
 * or empty names give nothing. The volume PNG and a tinted check mark are decoded and their size
 * and colour inspected.
 */
#include "desktop/style/assets.h"

#include <gtest/gtest.h>

#include <QImage>

namespace tovanel::desktop {
namespace {

TEST(Assets, ServesTheFiveImagesFromTheProgram) {
  ASSERT_EQ(Assets::list().size(), 5u);
  for (const std::string_view name : Assets::list()) {
    const auto bytes = Assets::load(name);
    ASSERT_TRUE(bytes.has_value()) << name;
    EXPECT_FALSE(bytes->empty()) << name;
    // The same bytes every time: a view of the program image, not a copy.
    EXPECT_EQ(Assets::load(name)->data(), bytes->data()) << name;
    const std::string_view head(reinterpret_cast<const char*>(bytes->data()),
                                std::min<std::size_t>(5, bytes->size()));
    if (name != "volume") {
      EXPECT_EQ(head, "<svg ") << name;
    }
  }
  EXPECT_FALSE(Assets::load("missing").has_value());
  EXPECT_FALSE(Assets::load("").has_value());
}

TEST(Assets, VolumeIsA32PixelRgbaPng) {
  const auto bytes = Assets::load("volume");
  ASSERT_TRUE(bytes.has_value());
  QImage image;
  ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(bytes->data()),
                                 static_cast<int>(bytes->size()), "PNG"));
  EXPECT_EQ(image.size(), QSize(32, 32));
  EXPECT_TRUE(image.hasAlphaChannel());
}

TEST(Assets, TintedCheckMarkTakesTheColour) {
  const QImage mark = Assets::tinted("check-on", {9.91421, 7.62132}, QColor(255, 0, 0, 128), 2.0);
  ASSERT_FALSE(mark.isNull());
  // At scale 2, 9.91421 and 7.62132 become 19.83 and 15.24, rounded up to 20 by 16.
  EXPECT_EQ(mark.size(), QSize(20, 16));
  bool found = false;
  for (int y = 0; y < mark.height() && !found; ++y) {
    for (int x = 0; x < mark.width() && !found; ++x) {
      const QColor c = mark.pixelColor(x, y);
      if (c.alpha() == 0) continue;
      found = true;
      EXPECT_EQ(c.green(), 0);
      // Only the first visible pixel is checked: it must have no green, and alpha at most the
      // colour's 128 plus one for rounding.
      EXPECT_LE(c.alpha(), 129);
    }
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(Assets::tinted("nothing", {16, 16}, Qt::black, 1).isNull());
}

}  // namespace
}  // namespace tovanel::desktop
