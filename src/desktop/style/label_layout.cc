#include "desktop/style/label_layout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace tovanel::desktop {
namespace {

// Separates the length variants of a string meant for QPainter::drawText.
constexpr char16_t kLengthVariantSeparator = 0x9c;
// The width a line may take when it does not wrap.
constexpr qreal kUnboundedLineWidth = 0x01000000;

int painter_flags(LabelAlign align) {
  switch (align) {
    case LabelAlign::CenteredLine:
      return Qt::AlignCenter | Qt::TextSingleLine;
    case LabelAlign::LeftLine:
      return Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    case LabelAlign::LeftLines:
      return Qt::AlignLeft | Qt::AlignVCenter;
  }
  return Qt::AlignCenter;
}

// The text as the painter lays it out: carriage returns and tabs become
// spaces, line breaks become spaces on a single line and line separators
// otherwise.
QString painter_text(const QString& text, LabelAlign align) {
  QString out = text;
  for (QChar& c : out) {
    if (c == u'\r' || c == u'\t' || (align != LabelAlign::LeftLines && c == u'\n')) {
      c = u' ';
    } else if (c == u'\n') {
      c = QChar::LineSeparator;
    }
  }
  return out;
}

}  // namespace

LabelLayout::LabelLayout() = default;
LabelLayout::~LabelLayout() = default;

void LabelLayout::clear() {
  key_.reset();
  layout_.reset();
  lines_.clear();
  width_ = 0;
  direct_ = false;
  placed_ = false;
}

void LabelLayout::shape(Key key, const QPaintDevice* device) {
  clear();
  key_ = std::make_unique<Key>(std::move(key));
  const QString& text = key_->text;
  const bool variants = text.contains(QChar(kLengthVariantSeparator));
  // Right-to-left left alignment turns into right alignment, which measures
  // leading spaces in a way only QPainter knows; the shaped lines still give
  // the width.
  direct_ =
      variants || (key_->direction == Qt::RightToLeft && key_->align != LabelAlign::CenteredLine);
  if (text.isEmpty()) return;
  ++shapings_;
  const QFont resolved = device != nullptr ? QFont(key_->font, device) : key_->font;
  if (variants) {
    width_ = QFontMetricsF(resolved).horizontalAdvance(text);
    return;
  }

  layout_ = std::make_unique<QTextLayout>(painter_text(text, key_->align), resolved);
  QTextOption option;
  option.setTextDirection(key_->direction);
  option.setAlignment(Qt::AlignLeft);  // alignment is applied through the origin
  layout_->setTextOption(option);
  layout_->setCacheEnabled(true);

  // Lines start on whole pixels, one leading apart.
  const qreal leading = QFontMetricsF(resolved).leading();
  qreal bottom = -leading;
  layout_->beginLayout();
  for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
    line.setLineWidth(kUnboundedLineWidth);
    const qreal top = std::ceil(bottom + leading);
    line.setPosition(QPointF(0, top));
    // The exact extent: QTextLine::height() is rounded up to whole pixels.
    bottom = top + line.ascent() + line.descent();
    lines_.push_back({top, bottom, line.naturalTextWidth()});
    width_ = std::max(width_, line.naturalTextWidth());
  }
  layout_->endLayout();
}

qreal LabelLayout::width(const QString& text, const QFont& font, LabelAlign align,
                         Qt::LayoutDirection direction, const QPaintDevice* device) {
  Key key{text, font, align, direction};
  if (!key_ || !(*key_ == key)) shape(std::move(key), device);
  return width_;
}

void LabelLayout::update(const QString& text, const QFont& font, const QRectF& rect,
                         LabelAlign align, Qt::LayoutDirection direction,
                         const QPaintDevice* device) {
  Key key{text, font, align, direction};
  if (!key_ || !(*key_ == key)) {
    shape(std::move(key), device);
  } else if (placed_ && rect == rect_) {
    return;
  }
  placed_ = true;
  rect_ = rect;
  clip_ = false;
  shown_ = 0;
  if (direct_ || !layout_) return;

  // The lines drawn are those up to the first that reaches the rectangle's
  // bottom; the ones below it would start outside.
  qreal height = 0;
  qreal width = 0;
  for (const Line& line : lines_) {
    ++shown_;
    height = line.bottom;
    width = std::max(width, line.width);
    if (height >= rect.height()) break;
  }
  const qreal y = (rect.height() - height) / 2;
  qreal x = 0;
  if (key_->align == LabelAlign::CenteredLine) x = (rect.width() - width) / 2;
  clip_ = !rect.contains(QRectF(rect.x() + x, rect.y() + y, width, height));
  origin_ = QPointF(rect.x(), rect.y() + y);
}

void LabelLayout::draw(QPainter& painter) const {
  if (!key_ || !placed_) return;
  if (direct_) {
    painter.setFont(key_->font);
    painter.drawText(rect_, painter_flags(key_->align), key_->text);
    return;
  }
  if (!layout_) return;
  if (clip_) {
    painter.save();
    painter.setClipRect(rect_, Qt::IntersectClip);
  }
  for (int i = 0; i < shown_; ++i) {
    const QTextLine line = layout_->lineAt(i);
    qreal x = 0;
    if (key_->align == LabelAlign::CenteredLine) x = (rect_.width() - line.horizontalAdvance()) / 2;
    line.draw(&painter, origin_ + QPointF(x, 0));
  }
  if (clip_) painter.restore();
}

}  // namespace tovanel::desktop
