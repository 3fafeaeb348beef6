#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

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

// A control label shaped once, then measured and drawn from that one
// shaping. Shaping is by far the largest part of measuring or painting a
// short label; the shaped text only changes when the text, font, alignment
// or direction does, and a new rectangle only moves the lines.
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

  // The width of the widest line of `text` as drawn with this alignment:
  // line breaks become spaces on one line, carriage returns and tabs
  // spaces. A text with length variants measures its first variant. Shapes
  // the text unless it already is, and keeps it for update() and draw();
  // `device` (the widget painted on) resolves the font as a painter on it
  // would and is not kept.
  [[nodiscard]] qreal width(const QString& text, const QFont& font, LabelAlign align,
                            Qt::LayoutDirection direction, const QPaintDevice* device);
  // Places `text` in `rect`, with this font, alignment and direction (the
  // painter's layout direction), shaping it only when one of those but the
  // rectangle changed.
  void update(const QString& text, const QFont& font, const QRectF& rect, LabelAlign align,
              Qt::LayoutDirection direction, const QPaintDevice* device);
  // Draws the placed text with the painter's pen. Nothing before update().
  void draw(QPainter& painter) const;
  // Forgets the shaped text; the next width() or update() shapes again.
  void clear();
  // How many times a text was shaped; lets tests see that measuring and
  // drawing share one shaping.
  [[nodiscard]] std::uint64_t shapings() const noexcept { return shapings_; }

 private:
  struct Key {
    QString text;
    QFont font;
    LabelAlign align = LabelAlign::CenteredLine;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    bool operator==(const Key&) const = default;
  };
  // A shaped line: where it starts below the first and how far it reaches.
  struct Line {
    qreal top = 0;
    qreal bottom = 0;
    qreal width = 0;
  };

  void shape(Key key, const QPaintDevice* device);

  std::unique_ptr<Key> key_;
  std::unique_ptr<QTextLayout> layout_;
  std::vector<Line> lines_;
  qreal width_ = 0;
  // Left to QPainter: texts with length variants, where it picks the variant
  // that fits, and left-aligned labels in right-to-left widgets.
  bool direct_ = false;
  std::uint64_t shapings_ = 0;

  // The placement for the rectangle of the last update().
  bool placed_ = false;
  QRectF rect_;
  QPointF origin_;
  // The lines that start within the rectangle.
  int shown_ = 0;
  bool clip_ = false;
};

}  // namespace tovanel::desktop
