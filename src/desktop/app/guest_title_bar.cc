/*
 * Paints a fixed-height bar: a background, a half-pixel bottom edge, and the title centred between
 * insets of kInset on each side, elided on the right when too wide. set_title keeps the UTF-8
 * title and its QString copy in step, sets that as the accessible name and repaints only when the
 * title changed.
 */
#include "desktop/app/guest_title_bar.h"

#include <QAccessible>
#include <QPainter>

#include "desktop/app/app_accessibility.h"
#include "desktop/style/font.h"

namespace tovanel::desktop {
namespace {

constexpr QRgb kBackground = 0xfff6f6f6;
// The bottom edge: 0.5 px of black at alpha 40/255.
constexpr QRgb kBorder = 0x28000000;
constexpr qreal kBorderWidth = 0.5;
constexpr QRgb kTitleColor = 0xcc000000;
constexpr int kTitleWeight = 600;

}  // namespace

GuestTitleBar::GuestTitleBar(QWidget* parent) : QWidget(parent) {
  install_app_accessibility();
  setObjectName(QStringLiteral("app-titlebar"));
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  QFont font = ui_font(kFontSize, 0);
  font.setWeight(static_cast<QFont::Weight>(kTitleWeight));
  setFont(font);
}

void GuestTitleBar::set_title(std::string_view title) {
  if (title == title_) return;
  title_ = title;
  shown_ = QString::fromUtf8(title_.data(), static_cast<qsizetype>(title_.size()));
  setAccessibleName(shown_);
  update();
}

QSize GuestTitleBar::sizeHint() const {
  // Only the two insets: the bar asks for no width for its title, which is elided to whatever
  // width the layout gives.
  return QSize(2 * kInset, kHeight);
}

void GuestTitleBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(kBackground));
  // Antialiasing lets the half-pixel edge cover part of the bottom row instead of being rounded to
  // a whole pixel or to none.
  painter.setRenderHint(QPainter::Antialiasing);
  // Filled rather than stroked: the same coverage, without the stroker.
  painter.fillRect(QRectF(0, height() - kBorderWidth, width(), kBorderWidth),
                   QColor::fromRgba(kBorder));
  const QRect box = rect().adjusted(kInset, 0, -kInset, 0);
  // In a bar no wider than 2 * kInset, 160 pixels, no title is drawn at all.
  if (box.width() <= 0) return;
  painter.setPen(QColor::fromRgba(kTitleColor));
  painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(shown_, Qt::ElideRight, box.width()));
}

}  // namespace tovanel::desktop
