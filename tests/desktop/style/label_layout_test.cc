#include "desktop/style/label_layout.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <string>

#include "desktop/style/font.h"

namespace tovanel::desktop {
namespace {

int flags_of(LabelAlign align) {
  switch (align) {
    case LabelAlign::CenteredLine:
      return Qt::AlignCenter | Qt::TextSingleLine;
    case LabelAlign::LeftLine:
      return Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    case LabelAlign::LeftLines:
      return Qt::AlignLeft | Qt::AlignVCenter;
  }
  return 0;
}

// The rows where two images differ, for failure messages.
std::string differing_rows(const QImage& a, const QImage& b) {
  std::string rows;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (a.pixel(x, y) != b.pixel(x, y)) {
        rows += std::to_string(y) + " ";
        break;
      }
    }
  }
  return rows;
}

QImage canvas() {
  QImage image(160, 40, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(240, 240, 240));
  return image;
}

// A shaped-once label must put every pixel where QPainter::drawText puts it,
// including the odd texts: spaces at either end, line breaks, text too wide
// for its rectangle (clipped), right-to-left text, tabs and length variants.
// One layout serves every rectangle in turn after being measured, as a
// control measures its label and then paints it at whatever size it got.
TEST(LabelLayout, DrawsTheSamePixelsAsDrawText) {
  const QString texts[] = {
      QStringLiteral("Save"),
      QStringLiteral("  Padded label  "),
      QStringLiteral("Two\nlines"),
      QStringLiteral("A label far too long for the rectangle it has been given"),
      QStringLiteral("\u0645\u0631\u062d\u0628\u0627 world"),
      QStringLiteral("Tab\tand\rreturn"),
      QStringLiteral("Long variant\u009cShort"),
      QStringLiteral("Three\nlines, one\ntoo many for a short rectangle"),
      QString(),
  };
  const QRectF rects[] = {QRectF(0.5, 0.5, 159, 38), QRectF(10, 3, 70.25, 20),
                          QRectF(2, 4, 150, 12)};
  const QFont fonts[] = {ui_font(14, 0), ui_font(11, 0.22)};
  for (const QString& text : texts) {
    for (const LabelAlign align :
         {LabelAlign::CenteredLine, LabelAlign::LeftLine, LabelAlign::LeftLines}) {
      for (const QFont& font : fonts) {
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
          QImage device = canvas();
          LabelLayout layout;
          (void)layout.width(text, font, align, direction, &device);
          for (const QRectF& rect : rects) {
            QImage direct = canvas();
            {
              QPainter painter(&direct);
              painter.setLayoutDirection(direction);
              painter.setRenderHint(QPainter::TextAntialiasing);
              painter.setPen(QColor(20, 20, 20));
              painter.setFont(font);
              painter.drawText(rect, flags_of(align), text);
            }
            QImage cached = canvas();
            layout.update(text, font, rect, align, direction, &cached);
            {
              QPainter painter(&cached);
              painter.setLayoutDirection(direction);
              painter.setRenderHint(QPainter::TextAntialiasing);
              painter.setPen(QColor(20, 20, 20));
              layout.draw(painter);
              // A second draw of the same layout paints the same again.
              layout.draw(painter);
            }
            QImage twice = direct;
            {
              QPainter painter(&twice);
              painter.setLayoutDirection(direction);
              painter.setRenderHint(QPainter::TextAntialiasing);
              painter.setPen(QColor(20, 20, 20));
              painter.setFont(font);
              painter.drawText(rect, flags_of(align), text);
            }
            EXPECT_TRUE(cached == twice)
                << differing_rows(cached, twice) << text.toStdString() << " align "
                << static_cast<int>(align) << " rect " << rect.x() << "," << rect.y()
                << " direction " << direction;
          }
          // Measured once, drawn in three rectangles: shaped once.
          EXPECT_EQ(layout.shapings(), text.isEmpty() ? 0u : 1u) << text.toStdString();
        }
      }
    }
  }
}

// The measured width is that of the widest line as drawn: a line's advance
// for one line, the widest of several when line breaks are kept, and the
// first length variant.
TEST(LabelLayout, MeasuresTheWidestLineAsDrawn) {
  const QFont font = ui_font(11, 0.22);
  const QFontMetricsF metrics(font);
  QImage device = canvas();
  const auto width = [&](const QString& text, LabelAlign align) {
    LabelLayout layout;
    return layout.width(text, font, align, Qt::LeftToRight, &device);
  };
  const QString label = QStringLiteral("Remember me");
  EXPECT_DOUBLE_EQ(width(label, LabelAlign::CenteredLine), metrics.horizontalAdvance(label));
  EXPECT_DOUBLE_EQ(width(QStringLiteral("  Padded  "), LabelAlign::LeftLine),
                   metrics.horizontalAdvance(QStringLiteral("  Padded  ")));
  EXPECT_DOUBLE_EQ(width(QStringLiteral("a\nRemember me\nb"), LabelAlign::LeftLines),
                   metrics.horizontalAdvance(label));
  // On one line the break is drawn as a space.
  EXPECT_DOUBLE_EQ(width(QStringLiteral("Remember\nme"), LabelAlign::CenteredLine),
                   metrics.horizontalAdvance(label));
  EXPECT_DOUBLE_EQ(width(QStringLiteral("Long variant\u009cShort"), LabelAlign::CenteredLine),
                   metrics.horizontalAdvance(QStringLiteral("Long variant")));
  EXPECT_EQ(width(QString(), LabelAlign::LeftLines), 0);

  // The shaped text is kept until the text, font, alignment or direction
  // changes; a new rectangle only moves it.
  LabelLayout layout;
  (void)layout.width(label, font, LabelAlign::LeftLine, Qt::LeftToRight, &device);
  layout.update(label, font, QRectF(0, 0, 100, 20), LabelAlign::LeftLine, Qt::LeftToRight, &device);
  layout.update(label, font, QRectF(0, 0, 50, 30), LabelAlign::LeftLine, Qt::LeftToRight, &device);
  EXPECT_EQ(layout.shapings(), 1u);
  (void)layout.width(label, ui_font(14, 0), LabelAlign::LeftLine, Qt::LeftToRight, &device);
  EXPECT_EQ(layout.shapings(), 2u);
  (void)layout.width(label, ui_font(14, 0), LabelAlign::LeftLines, Qt::LeftToRight, &device);
  EXPECT_EQ(layout.shapings(), 3u);
  (void)layout.width(QStringLiteral("Other"), ui_font(14, 0), LabelAlign::LeftLines,
                     Qt::LeftToRight, &device);
  EXPECT_EQ(layout.shapings(), 4u);
}

TEST(LabelLayout, FollowsChangesOfTextAndRectangle) {
  LabelLayout layout;
  QImage image = canvas();
  const QFont font = ui_font(14, 0);
  layout.update(QStringLiteral("First"), font, QRectF(0, 0, 160, 40), LabelAlign::CenteredLine,
                Qt::LeftToRight, &image);
  layout.update(QStringLiteral("Second"), font, QRectF(0, 0, 100, 40), LabelAlign::CenteredLine,
                Qt::LeftToRight, &image);
  {
    QPainter painter(&image);
    layout.draw(painter);
  }
  QImage expected = canvas();
  {
    QPainter painter(&expected);
    painter.setFont(font);
    painter.drawText(QRectF(0, 0, 100, 40), Qt::AlignCenter | Qt::TextSingleLine,
                     QStringLiteral("Second"));
  }
  EXPECT_EQ(image, expected);
}

}  // namespace
}  // namespace tovanel::desktop
