#include "desktop/widgets/controls.h"

#include <cmath>

#include <QAccessible>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "desktop/widgets/accessibility_ids.h"
#include "desktop/widgets/accessibility.h"
#include "desktop/style/assets.h"
#include "desktop/style/color.h"
#include "desktop/style/font.h"
#include "trace/src/trace.h"

namespace tovanel::desktop {
namespace {

// Palette slots of each look: background, pressed background, label.
struct SlotSet {
  std::size_t background;
  std::size_t pressed;
  std::size_t label;
};
constexpr SlotSet kDefaultSlots{2, 3, 5};
constexpr SlotSet kDisabledSlots{4, 4, 7};
constexpr SlotSet kButtonStyleSlots[] = {kDefaultSlots, {12, 13, 14}, {15, 16, 17}};
constexpr std::size_t kOutlineSlot = 8;
constexpr std::size_t kShadowSlot = 25;
constexpr std::size_t kFocusSlot = 26;
constexpr std::size_t kRowSecondarySlot = 6;
constexpr std::size_t kRowSelectedSlot = 20;
constexpr std::size_t kRowSelectedLabelSlot = 21;
constexpr std::size_t kRowLabelSlot = 5;

constexpr int kButtonPadding = 12;
constexpr int kRowPadding = 8;
constexpr qreal kBoxSize = 16;
constexpr qreal kBoxInset = 4;  // the box's distance from the control's left and top edges
constexpr qreal kLabelGap = 8;
constexpr QSizeF kCheckOnSize(9.91421, 7.62132);
constexpr QPointF kCheckOnOffset(3.14, 4.39);

// The alpha factor of the check mark.
constexpr qreal kCheckDisabledAlpha = 0.75;
constexpr qreal kCheckPreviewAlpha = 0.5;

ControlKey control_key(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Space:
      return ControlKey::Space;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return ControlKey::Enter;
    case Qt::Key_Escape:
      return ControlKey::Escape;
    default:
      return ControlKey::Other;
  }
}

Modifiers modifiers_of(const QKeyEvent& event) {
  // The keypad flag only says where Enter came from.
  const Qt::KeyboardModifiers held = event.modifiers() & ~Qt::KeypadModifier;
  return held == Qt::NoModifier ? Modifiers::None : Modifiers::Some;
}

}  // namespace

Control::Control(std::uint32_t id, ControlSpec spec, ClickHandler on_click,
                 const std::string& identity, QWidget* parent)
    : QWidget(parent),
      id_(id),
      spec_(std::move(spec)),
      label_(QString::fromStdString(spec_.label)),
      on_click_(std::move(on_click)),
      accessibility_id_(accessibility_ids().reserve(identity)) {
  install_accessibility_factory();
  setObjectName(QString::fromStdString(identity));
  setAttribute(Qt::WA_Hover);
  sync_enabled();
}

void Control::set(const ControlSpec& spec) {
  if (spec == spec_) return;
  const bool disabled_changed = spec.disabled != spec_.disabled;
  const bool label_changed = spec.label != spec_.label;
  spec_ = spec;
  if (label_changed) {
    label_ = QString::fromStdString(spec_.label);
    updateGeometry();
  }
  if (disabled_changed) {
    sync_enabled();
    if (spec_.disabled) press_.clear();
  }
  if (label_changed) {
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
  notify();
}

void Control::set_app_icon(std::shared_ptr<const QImage> icon, IconShape shape) {
  const bool same_image = icon == icon_ || (icon && icon_ && icon->cacheKey() == icon_->cacheKey());
  if (same_image && shape == icon_shape_) return;
  icon_ = std::move(icon);
  icon_shape_ = shape;
  notify();
}

void Control::set_row_selection(RowSelection selection) {
  if (selection == row_) return;
  const bool size_changed = (selection == RowSelection::NotRow) != (row_ == RowSelection::NotRow);
  row_ = selection;
  if (size_changed) updateGeometry();
  notify();
}

void Control::activate() {
  if (spec_.disabled || !on_click_) return;
  on_click_(id_);
}

void Control::sync_enabled() {
  setFocusPolicy(spec_.disabled ? Qt::NoFocus : Qt::StrongFocus);
  if (spec_.disabled && hasFocus()) clearFocus();
  if (spec_.kind == ControlKind::Checkbox) {
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  } else {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
}

void Control::notify() {
  ++repaint_requests_;
  update();
}

void Control::apply(PressOutcome outcome) {
  if (outcome == PressOutcome::Ignored) return;
  notify();
  if (outcome == PressOutcome::Click) activate();
}

QFont Control::button_font() { return ui_font(14, 0); }
QFont Control::checkbox_font() { return ui_font(11, 0.22); }

int Control::checkbox_width(const QString& label) {
  if (label.isEmpty()) return kCheckboxExtraWidth;
  const QFontMetricsF metrics(checkbox_font());
  qreal widest = 0;
  for (const QString& line : label.split(QLatin1Char('\n')))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  return static_cast<int>(std::ceil(widest)) + kCheckboxExtraWidth;
}

QSize Control::sizeHint() const {
  if (row_ != RowSelection::NotRow) {
    const QFontMetricsF metrics(button_font());
    const int text = static_cast<int>(std::ceil(metrics.horizontalAdvance(label_)));
    return {kRowPadding * 3 + kRowIconSize + text, kRowHeight};
  }
  if (spec_.kind == ControlKind::Checkbox) return {checkbox_width(label_), kCheckboxHeight};
  const QFontMetricsF metrics(button_font());
  const int text = static_cast<int>(std::ceil(metrics.horizontalAdvance(label_)));
  return {text + 2 * kButtonPadding, kButtonHeight};
}

QSize Control::minimumSizeHint() const {
  const QSize hint = sizeHint();
  return {std::min(hint.width(), kCheckboxExtraWidth), hint.height()};
}

// Events. Handlers only change state and ask for a repaint.

void Control::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || spec_.disabled) {
    event->ignore();
    return;
  }
  trace::mark("ui.control.press");
  apply(press_.pointer_down(enablement()));
  setFocus(Qt::MouseFocusReason);
}

void Control::mouseMoveEvent(QMouseEvent* event) {
  apply(press_.pointer_moved(rect().contains(event->position().toPoint()), enablement()));
}

void Control::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  apply(press_.pointer_up(rect().contains(event->position().toPoint()),
                          hasFocus() ? Focus::Focused : Focus::Unfocused, enablement()));
}

void Control::keyPressEvent(QKeyEvent* event) {
  trace::Span span("ui.control.key_update");
  const PressOutcome outcome = press_.key_down(
      control_key(*event), modifiers_of(*event),
      event->isAutoRepeat() ? Repeat::AutoRepeat : Repeat::First, enablement());
  if (outcome == PressOutcome::Ignored) {
    // Let the parent see keys the control has no use for (Escape in a
    // dialog, shortcuts).
    QWidget::keyPressEvent(event);
    return;
  }
  apply(outcome);
}

void Control::keyReleaseEvent(QKeyEvent* event) {
  // Auto-repeat sends a release before every repeated press; only the real
  // release ends a key press.
  if (event->isAutoRepeat()) return;
  apply(press_.key_up(control_key(*event), modifiers_of(*event), enablement()));
}

void Control::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  notify();
}

void Control::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  press_.clear();
  notify();
}

void Control::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  hovered_ = true;
  notify();
}

void Control::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  hovered_ = false;
  notify();
}

// Painting: everything derives from the ControlSpec and the press state.

Control::Colors Control::colors() const {
  const runtime::Palette::Slots& slots = spec_.palette.slots;
  const bool filled = spec_.kind == ControlKind::Button && spec_.style != 0 && spec_.style < 3;
  SlotSet set = kDefaultSlots;
  if (spec_.kind == ControlKind::Button && spec_.style < 3) set = kButtonStyleSlots[spec_.style];
  // Filled buttons keep their colours when disabled and fade instead.
  if (spec_.disabled && !filled) set = kDisabledSlots;
  const bool lit = !spec_.disabled && (press_.pressed() || (hovered_ && !press_.pointer_pressed()));
  Colors colors;
  colors.background = rgba_color(slots[lit ? set.pressed : set.background]);
  colors.label = rgba_color(slots[set.label]);
  colors.opacity = spec_.disabled && filled ? kDisabledFilledOpacity : 1.0;
  return colors;
}

void Control::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  if (row_ != RowSelection::NotRow) {
    paint_row(painter);
    return;
  }
  const Colors c = colors();
  painter.setOpacity(c.opacity);
  if (spec_.kind == ControlKind::Checkbox) {
    paint_checkbox(painter, c);
  } else {
    paint_button(painter, c);
  }
}

void Control::paint_focus(QPainter& painter, const QRectF& box) const {
  if (!hasFocus() || spec_.disabled) return;
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(rgba_color(spec_.palette.slots[kFocusSlot]), 2));
  painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), kCornerRadius - 1, kCornerRadius - 1);
}

void Control::paint_button(QPainter& painter, const Colors& c) const {
  const runtime::Palette::Slots& slots = spec_.palette.slots;
  // One pixel at the bottom carries the shadow.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5);
  painter.setPen(Qt::NoPen);
  painter.setBrush(rgba_color(slots[kShadowSlot]));
  painter.drawRoundedRect(box.translated(0, 1), kCornerRadius, kCornerRadius);
  painter.setBrush(c.background);
  if (spec_.style == 0 || spec_.style > 2) {
    painter.setPen(QPen(rgba_color(slots[kOutlineSlot]), 1));
  }
  painter.drawRoundedRect(box, kCornerRadius, kCornerRadius);
  paint_focus(painter, box);
  painter.setPen(c.label);
  painter.setFont(button_font());
  painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, label_);
}

void Control::paint_checkbox(QPainter& painter, const Colors& c) const {
  const runtime::Palette::Slots& slots = spec_.palette.slots;
  const qreal top = (height() - kBoxSize) / 2;
  const QRectF box(kBoxInset, top, kBoxSize, kBoxSize);
  painter.setPen(Qt::NoPen);
  painter.setBrush(rgba_color(slots[kShadowSlot]));
  painter.drawRoundedRect(box.translated(0, 1).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius,
                          kCornerRadius);
  painter.setBrush(c.background);
  painter.setPen(QPen(rgba_color(slots[kOutlineSlot]), 1));
  painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
  paint_focus(painter, box.adjusted(-2, -2, 2, 2));

  const qreal dpr = devicePixelRatioF();
  const bool preview = spec_.style == 0 && press_.pressed();
  const qreal alpha = spec_.disabled ? kCheckDisabledAlpha : preview ? kCheckPreviewAlpha : 1.0;
  const QColor mark = scale_alpha(c.label, alpha);
  if (spec_.style == 2) {
    painter.drawImage(box.topLeft(), Assets::tinted("check-mixed", {kBoxSize, kBoxSize}, mark, dpr));
  } else if (spec_.style == 1 || preview) {
    painter.drawImage(box.topLeft() + kCheckOnOffset, Assets::tinted("check-on", kCheckOnSize, mark, dpr));
  }

  painter.setPen(c.label);
  painter.setFont(checkbox_font());
  const QRectF label(box.right() + kLabelGap, 0, width() - box.right() - kLabelGap, height());
  painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, label_);
}

void Control::paint_row(QPainter& painter) const {
  const runtime::Palette::Slots& slots = spec_.palette.slots;
  const bool lit = row_ == RowSelection::Selected || press_.pressed();
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (lit) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(rgba_color(slots[kRowSelectedSlot]));
    painter.drawRoundedRect(box, kCornerRadius, kCornerRadius);
  } else if (hovered_ && !spec_.disabled) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(rgba_color(slots[3]));
    painter.drawRoundedRect(box, kCornerRadius, kCornerRadius);
  }
  const QRectF icon(kRowPadding, (height() - kRowIconSize) / 2.0, kRowIconSize, kRowIconSize);
  if (icon_ && !icon_->isNull()) {
    painter.save();
    if (icon_shape_ == IconShape::Rounded) {
      QPainterPath clip;
      clip.addRoundedRect(icon, 5, 5);
      painter.setClipPath(clip);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(icon, *icon_);
    painter.restore();
  } else {
    // No icon yet: a quiet placeholder in the secondary colour.
    painter.setPen(QPen(rgba_color(slots[kRowSecondarySlot]), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(icon.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
  }
  paint_focus(painter, box);
  painter.setPen(rgba_color(slots[lit ? kRowSelectedLabelSlot : kRowLabelSlot]));
  painter.setFont(button_font());
  const qreal text_x = icon.right() + kRowPadding;
  painter.drawText(QRectF(text_x, 0, width() - text_x - kRowPadding, height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label_);
}

}  // namespace tovanel::desktop
