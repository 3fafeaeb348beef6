/*
 * Draws one read-only volume row: a tinted glyph centred vertically at the left, then the label,
 * elided on the right to the width that remains. set_label stores the text and uses it as the
 * accessible name. It repaints only when the text changes.
 */
#include "desktop/app/sidebar_volume_row.h"

#include <QPainter>

#include "desktop/app/app_accessibility.h"
#include "desktop/shell/volume_list.h"
#include "desktop/style/assets.h"
#include "desktop/style/font.h"

namespace tovanel::desktop {

namespace {

constexpr int kPadding = 8;
constexpr int kGap = 8;
constexpr QRgb kGlyphColor = 0xff6e6e73;
constexpr QRgb kLabelColor = 0xff1d1d1f;

}  // namespace

SidebarVolumeRow::SidebarVolumeRow(std::string identity, QWidget* parent)
    : QWidget(parent), identity_(std::move(identity)) {
  install_app_accessibility();
  // The object name comes from the identity key, so each row's name follows its volume.
  setObjectName(QString::fromStdString(identity_.key()));
  setFocusPolicy(Qt::NoFocus);
  setFixedHeight(management::kVolumeRowHeight);
  // An ignored horizontal policy lets the list give the row its width, and the label is elided to
  // fit.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  QFont font = ui_font(13, 0);
  font.setWeight(QFont::Normal);
  setFont(font);
}

void SidebarVolumeRow::set_label(std::string_view label) {
  // An unchanged label returns early, so the row skips the string conversion and the repaint.
  if (label == label_) return;
  label_ = label;
  shown_ = QString::fromUtf8(label_.data(), static_cast<qsizetype>(label_.size()));
  setAccessibleName(shown_);
  update();
}

QSize SidebarVolumeRow::sizeHint() const {
  // With 8-pixel padding on both sides, a 16-pixel glyph and an 8-pixel gap, the hint is 40 pixels
  // plus the label's advance.
  return {kPadding * 2 + kIconSize + kGap + fontMetrics().horizontalAdvance(shown_),
          management::kVolumeRowHeight};
}

QSize SidebarVolumeRow::minimumSizeHint() const {
  // The minimum keeps the glyph and both paddings, 32 pixels, and no text.
  return {kPadding * 2 + kIconSize, management::kVolumeRowHeight};
}

void SidebarVolumeRow::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Centres the glyph vertically in the row.
  const int icon_top = (height() - kIconSize) / 2;
  // The glyph is requested at the widget's device pixel ratio.
  const QImage glyph = Assets::tinted("volume", QSizeF(kIconSize, kIconSize),
                                      QColor::fromRgba(kGlyphColor), devicePixelRatioF());
  // A null image from the asset lookup draws no glyph, and the label keeps its place.
  if (!glyph.isNull()) {
    painter.drawImage(QRectF(kPadding, icon_top, kIconSize, kIconSize), glyph);
  }
  const int text_left = kPadding + kIconSize + kGap;
  // The label starts 32 pixels in, so a row narrower than 40 pixels gets a zero-width text rect
  // instead of a negative one.
  const QRect text_rect(text_left, 0, std::max(0, width() - text_left - kPadding), height());
  painter.setPen(QColor::fromRgba(kLabelColor));
  painter.drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(shown_, Qt::ElideRight, text_rect.width()));
}

}  // namespace tovanel::desktop
