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
  direct_ = false;
}

void LabelLayout::update(const QString& text, const QFont& font, const QRectF& rect,
                         LabelAlign align, Qt::LayoutDirection direction,
                         const QPaintDevice* device) {
  Key key{text, font, rect, align, direction};
  if (key_ && *key_ == key) return;
  key_ = std::make_unique<Key>(std::move(key));
  layout_.reset();
  rect_ = rect;
  clip_ = false;
  // Right-to-left left alignment turns into right alignment, which measures
  // leading spaces in a way only QPainter knows.
  direct_ = text.contains(QChar(kLengthVariantSeparator)) ||
            (direction == Qt::RightToLeft && align != LabelAlign::CenteredLine);
  if (direct_ || text.isEmpty()) return;

  const QFont resolved = device != nullptr ? QFont(font, device) : font;
  layout_ = std::make_unique<QTextLayout>(painter_text(text, align), resolved);
  QTextOption option;
  option.setTextDirection(direction);
  option.setAlignment(Qt::AlignLeft);  // alignment is applied through the origin
  layout_->setTextOption(option);
  layout_->setCacheEnabled(true);

  // Lines start on whole pixels, one leading apart; lines that start below
  // the rectangle are not laid out.
  const qreal leading = QFontMetricsF(resolved).leading();
  qreal height = -leading;
  qreal width = 0;
  layout_->beginLayout();
  for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
    line.setLineWidth(kUnboundedLineWidth);
    height = std::ceil(height + leading);
    line.setPosition(QPointF(0, height));
    // The exact extent: QTextLine::height() is rounded up to whole pixels.
    height += line.ascent() + line.descent();
    width = std::max(width, line.naturalTextWidth());
    if (height >= rect.height()) break;
  }
  layout_->endLayout();

  const qreal y = (rect.height() - height) / 2;
  qreal x = 0;
  if (align == LabelAlign::CenteredLine) x = (rect.width() - width) / 2;
  clip_ = !rect.contains(QRectF(rect.x() + x, rect.y() + y, width, height));
  origin_ = QPointF(rect.x(), rect.y() + y);
}

void LabelLayout::draw(QPainter& painter) const {
  if (!key_) return;
  if (direct_) {
    painter.setFont(key_->font);
    painter.drawText(key_->rect, painter_flags(key_->align), key_->text);
    return;
  }
  if (!layout_) return;
  if (clip_) {
    painter.save();
    painter.setClipRect(rect_, Qt::IntersectClip);
  }
  for (int i = 0; i < layout_->lineCount(); ++i) {
    const QTextLine line = layout_->lineAt(i);
    qreal x = 0;
    if (key_->align == LabelAlign::CenteredLine) x = (rect_.width() - line.horizontalAdvance()) / 2;
    line.draw(&painter, origin_ + QPointF(x, 0));
  }
  if (clip_) painter.restore();
}

}  // namespace tovanel::desktop
