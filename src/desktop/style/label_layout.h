#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <memory>

class QPainter;
class QPaintDevice;
class QTextLayout;

namespace tovanel::desktop {

// How a label sits in its rectangle.
enum class LabelAlign : std::uint8_t {
  // One line (line breaks become spaces), centred both ways.
  CenteredLine,
  // One line, left-aligned and vertically centred.
  LeftLine,
  // Line breaks kept, left-aligned and vertically centred.
  LeftLines,
};

// A control label shaped once and drawn at every paint without shaping it
// again. Shaping is by far the largest part of painting a short label, and a
// label only changes when its text, font or rectangle does.
//
// The text is placed, and clipped to its rectangle when it overflows, as
// QPainter::drawText(rect, flags, text) places it for the same alignment, so
// drawing through a LabelLayout gives the same pixels as drawing the text
// directly. The pen and opacity are the painter's at draw time.
class LabelLayout {
 public:
  LabelLayout();
  ~LabelLayout();
  LabelLayout(const LabelLayout&) = delete;
  LabelLayout& operator=(const LabelLayout&) = delete;

  // Lays `text` out for `rect` unless it already is, with this font,
  // alignment and direction (the painter's layout direction). `device` (the
  // widget painted on) resolves the font the way a painter on it would; it is
  // not kept.
  void update(const QString& text, const QFont& font, const QRectF& rect, LabelAlign align,
              Qt::LayoutDirection direction, const QPaintDevice* device);
  // Draws the laid-out text with the painter's pen. Nothing before update().
  void draw(QPainter& painter) const;
  // Forgets the layout; the next update() shapes again.
  void clear();

 private:
  struct Key {
    QString text;
    QFont font;
    QRectF rect;
    LabelAlign align = LabelAlign::CenteredLine;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    bool operator==(const Key&) const = default;
  };

  std::unique_ptr<Key> key_;
  std::unique_ptr<QTextLayout> layout_;
  // Left to QPainter: texts with length variants, where it picks the variant
  // that fits, and left-aligned labels in right-to-left widgets.
  bool direct_ = false;
  QRectF rect_;
  QPointF origin_;
  bool clip_ = false;
};

}  // namespace tovanel::desktop
