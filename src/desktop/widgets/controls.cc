/*
 * Implements the single push control, which can be a button, a check box or a session row, painted
 * entirely from its ControlSpec, row state, hover flag and the ControlPress state machine. Mouse
 * and key events are turned into ControlPress calls, and apply() turns each outcome into a repaint
 * and, for a click, a call of the click handler. The setters compare against the stored state and
 * repaint only on a change. label_changed() drops the cached size hint and shaped label, so the
 * next sizeHint() or paint shapes the label once and both reuse that shaping. Fonts are copies of
 * two process-wide instances, so every control shares their loaded font engines.
 */
#include "desktop/widgets/controls.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "desktop/style/assets.h"
#include "desktop/style/color.h"
#include "desktop/style/font.h"
#include "desktop/style/shape_cache.h"
#include "desktop/widgets/accessibility.h"
#include "desktop/widgets/accessibility_ids.h"
#include "trace/src/trace.h"

namespace tovanel::desktop {
namespace {

// Palette slots of each look: background, pressed background, label.
struct SlotSet {
  std::size_t background;
  std::size_t pressed;
  std::size_t label;
};
// Each set indexes spec_.palette.slots; colors() reads `pressed` instead of `background` while the
// control is lit, and the disabled set uses one index for both.
constexpr SlotSet kDefaultSlots{2, 3, 5};
constexpr SlotSet kDisabledSlots{4, 4, 7};
constexpr SlotSet kPrimarySlots{12, 13, 14};
constexpr SlotSet kDestructiveSlots{15, 16, 17};
constexpr std::size_t kOutlineSlot = 8;
constexpr std::size_t kShadowSlot = 25;
constexpr std::size_t kFocusSlot = 26;
constexpr std::size_t kRowSecondarySlot = 6;
constexpr std::size_t kRowSelectedSlot = 20;
constexpr std::size_t kRowSelectedLabelSlot = 21;
constexpr std::size_t kRowLabelSlot = 5;
constexpr std::size_t kRowHoverSlot = 3;

constexpr int kButtonPadding = 12;
constexpr int kRowPadding = 8;
constexpr qreal kBoxSize = 16;
constexpr qreal kBoxInset = 4;  // the box's distance from the control's left and top edges
constexpr qreal kLabelGap = 8;
// The check-on image is drawn at this size and offset from the box's top left corner, while
// check-mixed fills the whole box.
constexpr QSizeF kCheckOnSize(9.91421, 7.62132);
constexpr QPointF kCheckOnOffset(3.14, 4.39);

// The alpha factor of the check mark.
constexpr qreal kCheckDisabledAlpha = 0.75;
// A check box that is off but pressed previews its tick at this alpha; a disabled check box uses
// kCheckDisabledAlpha whatever its press state.
constexpr qreal kCheckPreviewAlpha = 0.5;
constexpr qreal kIconRadius = 5;

// Primary and destructive get their own sets; standard falls through to the default set.
SlotSet button_slots(runtime::ButtonStyle style) {
  switch (style) {
    case runtime::ButtonStyle::primary:
      return kPrimarySlots;
    case runtime::ButtonStyle::destructive:
      return kDestructiveSlots;
    case runtime::ButtonStyle::standard:
      break;
  }
  return kDefaultSlots;
}

// Return and keypad Enter both map to ControlKey::Enter; every other key becomes Other.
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

// Only whether any modifier is held matters: Shift+Space gives Some, while keypad Enter alone
// gives None because the keypad flag is masked off first.
Modifiers modifiers_of(const QKeyEvent& event) {
  // The keypad flag only says where Enter came from.
  const Qt::KeyboardModifiers held = event.modifiers() & ~Qt::KeypadModifier;
  return held == Qt::NoModifier ? Modifiers::None : Modifiers::Some;
}

}  // namespace

// spec_ is declared before label_ and font_, so their initializers read spec_ after it has taken
// the moved spec. row_ starts as NotRow, so a check box starts with the check box font, matching
// label_changed(). sync_enabled() sets the first focus and size policies.
Control::Control(std::uint32_t id, ControlSpec spec, ClickHandler on_click,
                 const std::string& identity, QWidget* parent)
    : QWidget(parent),
      id_(id),
      spec_(std::move(spec)),
      label_(QString::fromStdString(spec_.label)),
      font_(spec_.kind == PushKind::Checkbox ? checkbox_font() : button_font()),
      on_click_(std::move(on_click)),
      accessibility_id_(accessibility_ids().reserve(identity)) {
  install_accessibility_factory();
  setObjectName(QString::fromStdString(identity));
  setAttribute(Qt::WA_Hover);
  sync_enabled();
}

// The flags are computed before spec_ is overwritten because they compare old against new. A kind
// change also reshapes the label because font and alignment depend on kind. Style, check and
// palette changes only repaint.
void Control::set(const ControlSpec& spec) {
  if (spec == spec_) return;
  const bool disabled_changed = spec.disabled != spec_.disabled;
  const bool label_changed = spec.label != spec_.label;
  const bool kind_changed = spec.kind != spec_.kind;
  spec_ = spec;
  if (label_changed) label_ = QString::fromStdString(spec_.label);
  if (label_changed || kind_changed) this->label_changed();
  if (disabled_changed || kind_changed) sync_enabled();
  // A press in progress is dropped on becoming disabled, so it cannot finish as a click later.
  if (disabled_changed && spec_.disabled) press_.clear();
  if (label_changed) {
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
  notify();
}

void Control::set_app_icon(std::shared_ptr<const QImage> icon, IconShape shape) {
  // Two pointers count as the same image when they are equal, including both null, or when both
  // images report the same cacheKey.
  const bool same_image = icon == icon_ || (icon && icon_ && icon->cacheKey() == icon_->cacheKey());
  if (same_image && shape == icon_shape_) return;
  icon_ = std::move(icon);
  icon_shape_ = shape;
  notify();
}

void Control::set_row_selection(RowSelection selection) {
  if (selection == row_) return;
  // Only a move between NotRow and a row state changes font, alignment and size; Unselected to
  // Selected only repaints.
  const bool size_changed = (selection == RowSelection::NotRow) != (row_ == RowSelection::NotRow);
  row_ = selection;
  if (size_changed) label_changed();
  notify();
}

void Control::activate() {
  if (spec_.disabled || !on_click_) return;
  on_click_(id_);
}

void Control::sync_enabled() {
  // NoFocus takes the control out of Tab focus, but a focus it already holds stays until
  // clearFocus().
  setFocusPolicy(spec_.disabled ? Qt::NoFocus : Qt::StrongFocus);
  if (spec_.disabled && hasFocus()) clearFocus();
  if (spec_.kind == PushKind::Checkbox) {
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  } else {
    // A button may grow but keeps room for its whole label.
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  }
}

// The label's text, font or place changed: the size hint and the shaped
// label are out of date.
void Control::label_changed() {
  const std::optional<QSize> before = size_hint_;
  // The check box font is used only for a check box that is not a row; rows and buttons use the
  // button font.
  font_ = spec_.kind == PushKind::Checkbox && row_ == RowSelection::NotRow ? checkbox_font()
                                                                           : button_font();
  size_hint_.reset();
  label_layout_.clear();
  // Only a new size needs a layout pass; a label as wide as the last one is
  // repainted where it is.
  if (!before || sizeHint() != *before) updateGeometry();
}

void Control::notify() {
  // Counts every request, even ones Qt merges into a single paint.
  ++repaint_requests_;
  update();
}

void Control::apply(PressOutcome outcome) {
  if (outcome == PressOutcome::Ignored) return;
  notify();
  if (outcome == PressOutcome::Click) activate();
}

// Copies of one font share its loaded font engine; a font made afresh looks
// its engine up again at the first measurement, which costs about as much as
// shaping a short label. The fonts are never destroyed: they may outlive the
// application's font cache.
QFont Control::button_font() {
  // The fonts are built on first use and intentionally leaked.
  static const QFont* const font = new QFont(ui_font(14, 0));
  return *font;
}
QFont Control::checkbox_font() {
  static const QFont* const font = new QFont(ui_font(11, 0.22));
  return *font;
}

int Control::checkbox_width(const QString& label) {
  LabelLayout layout;
  // Measures with a throwaway LabelLayout, left to right and with no widget, so the result depends
  // only on the label text.
  return width_with_box(
      layout.width(label, checkbox_font(), LabelAlign::LeftLines, Qt::LeftToRight, nullptr));
}

int Control::width_with_box(qreal text) {
  // For example, a text width of 57.2 rounds up to 58, plus 32 gives 90.
  return static_cast<int>(std::ceil(text)) + kCheckboxExtraWidth;
}

LabelAlign Control::label_align() const noexcept {
  // Rows always use one left-aligned line. Check boxes may wrap into left-aligned lines, and
  // buttons centre one line.
  if (row_ != RowSelection::NotRow) return LabelAlign::LeftLine;
  return spec_.kind == PushKind::Checkbox ? LabelAlign::LeftLines : LabelAlign::CenteredLine;
}

QSize Control::sizeHint() const {
  // Layouts ask many times per pass. Measuring shapes the label, and the
  // shaped label is kept for painting.
  if (size_hint_) return *size_hint_;
  const qreal text = label_layout_.width(label_, font_, label_align(), layoutDirection(), this);
  if (row_ != RowSelection::NotRow) {
    // For example, a row text of 100.3 gives 3*8 + 24 + 101 = 149 by 36.
    size_hint_ =
        QSize(kRowPadding * 3 + kRowIconSize + static_cast<int>(std::ceil(text)), kRowHeight);
  } else if (spec_.kind == PushKind::Checkbox) {
    size_hint_ = QSize(width_with_box(text), kCheckboxHeight);
  } else {
    // For example, a button text of 40.5 gives 41 + 2*12 = 65 by 32.
    size_hint_ = QSize(static_cast<int>(std::ceil(text)) + 2 * kButtonPadding, kButtonHeight);
  }
  return *size_hint_;
}

QSize Control::minimumSizeHint() const {
  const QSize hint = sizeHint();
  if (row_ == RowSelection::NotRow && spec_.kind == PushKind::Button) return hint;
  // Check boxes and rows may shrink to at most 32 px wide, e.g. a hint of 90 gives 32, while their
  // height stays fixed.
  return {std::min(hint.width(), kCheckboxExtraWidth), hint.height()};
}

// Events. Handlers only change state and ask for a repaint.

void Control::mousePressEvent(QMouseEvent* event) {
  // Other buttons, and any press on a disabled control, are ignored so the event reaches the
  // parent.
  if (event->button() != Qt::LeftButton || spec_.disabled) {
    event->ignore();
    return;
  }
  trace::mark("ui.control.press");
  apply(press_.pointer_down(enablement()));
  // Focus is taken after the press state is updated.
  setFocus(Qt::MouseFocusReason);
}

void Control::mouseMoveEvent(QMouseEvent* event) {
  // ControlPress is told whether the pointer is still over the control, which decides whether the
  // press stays pressed.
  apply(press_.pointer_moved(rect().contains(event->position().toPoint()), enablement()));
}

void Control::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // ControlPress decides from pointer position, focus and enablement whether the release is a
  // click.
  apply(press_.pointer_up(rect().contains(event->position().toPoint()),
                          hasFocus() ? Focus::Focused : Focus::Unfocused, enablement()));
}

void Control::keyPressEvent(QKeyEvent* event) {
  trace::Span span("ui.control.key_update");
  const PressOutcome outcome =
      press_.key_down(control_key(*event), modifiers_of(*event),
                      event->isAutoRepeat() ? Repeat::AutoRepeat : Repeat::First, enablement());
  // An Ignored outcome is the only case passed to QWidget; any other outcome is consumed here.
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
  // A press held when focus leaves is cleared, so its later release cannot click.
  press_.clear();
  notify();
}

void Control::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  // hovered_ feeds colors() and the row's hover background.
  hovered_ = true;
  notify();
}

void Control::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  hovered_ = false;
  notify();
}

// Painting: everything derives from the ControlSpec and the press state.

bool Control::filled() const noexcept {
  // Only primary and destructive buttons are filled; check boxes and standard buttons are
  // outlined.
  return spec_.kind == PushKind::Button && spec_.style != runtime::ButtonStyle::standard;
}

Control::Colors Control::colors() const {
  const runtime::Palette::Slots& slots = spec_.palette.slots;
  SlotSet set = spec_.kind == PushKind::Button ? button_slots(spec_.style) : kDefaultSlots;
  // Filled buttons keep their colours when disabled and fade instead.
  if (spec_.disabled && !filled()) set = kDisabledSlots;
  // A control is lit when it is enabled and either pressed, or hovered with no pointer press in
  // progress. A press dragged off and back that ControlPress no longer counts as pressed does not
  // light the control by hover alone.
  const bool lit = !spec_.disabled && (press_.pressed() || (hovered_ && !press_.pointer_pressed()));
  Colors colors;
  colors.background = rgba_color(slots[lit ? set.pressed : set.background]);
  colors.label = rgba_color(slots[set.label]);
  // Disabled filled buttons keep their colours at 0.6 opacity; all other controls are drawn
  // opaque.
  colors.opacity = spec_.disabled && filled() ? kDisabledFilledOpacity : 1.0;
  return colors;
}

void Control::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // Rows use their own colours and skip the opacity from colors().
  if (row_ != RowSelection::NotRow) {
    paint_row(painter);
    return;
  }
  const Colors c = colors();
  painter.setOpacity(c.opacity);
  if (spec_.kind == PushKind::Checkbox) {
    paint_checkbox(painter, c);
  } else {
    paint_button(painter, c);
  }
}

void Control::paint_focus(QPainter& painter, const QRectF& box, qreal radius) const {
  if (!hasFocus() || spec_.disabled) return;
  // The ring is inset by 1 px with its radius reduced by 1, so its 2 px stroke stays inside and
  // concentric with the shape.
  ShapeCache::draw(painter, {box.adjusted(1, 1, -1, -1), radius - 1,
                             rgba_color(spec_.palette.slots[kFocusSlot]), 2});
}

void Control::paint_label(QPainter& painter, const QRectF& rect) {
  // This is the same LabelLayout that sizeHint() measured with, now laid into the paint rectangle
  // and drawn.
  label_layout_.update(label_, font_, rect, label_align(), layoutDirection(), this);
  label_layout_.draw(painter);
}

void Control::paint_button(QPainter& painter, const Colors& c) {
  const runtime::Palette::Slots& slots = spec_.palette.slots;
  // One pixel at the bottom carries the shadow.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5);
  // The shadow is the box moved down 1 px and drawn first, so only its bottom edge shows below the
  // box.
  ShapeCache::draw(painter, {box.translated(0, 1), kCornerRadius, rgba_color(slots[kShadowSlot])});
  ShapeCache::draw(painter, {box, kCornerRadius, c.background});
  if (!filled())
    ShapeCache::draw(painter, {box, kCornerRadius, rgba_color(slots[kOutlineSlot]), 1});
  paint_focus(painter, box, kCornerRadius);
  painter.setPen(c.label);
  paint_label(painter, box);
}

void Control::paint_checkbox(QPainter& painter, const Colors& c) {
  const runtime::Palette::Slots& slots = spec_.palette.slots;
  // Centres the box vertically: a 24 px tall control gives top = 4.
  const qreal top = (height() - kBoxSize) / 2;
  const QRectF box(kBoxInset, top, kBoxSize, kBoxSize);
  const QRectF edge = box.adjusted(0.5, 0.5, -0.5, -0.5);
  ShapeCache::draw(painter, {edge.translated(0, 1), kCornerRadius, rgba_color(slots[kShadowSlot])});
  ShapeCache::draw(painter, {edge, kCornerRadius, c.background});
  ShapeCache::draw(painter, {edge, kCornerRadius, rgba_color(slots[kOutlineSlot]), 1});
  // The focus ring surrounds the box 2 px outside it.
  paint_focus(painter, box.adjusted(-2, -2, 2, 2), kCornerRadius);

  const qreal dpr = devicePixelRatioF();
  const bool preview = spec_.check == runtime::CheckState::off && press_.pressed();
  const qreal alpha = spec_.disabled ? kCheckDisabledAlpha : preview ? kCheckPreviewAlpha : 1.0;
  const QColor mark = scale_alpha(c.label, alpha);
  if (spec_.check == runtime::CheckState::mixed) {
    painter.drawImage(box.topLeft(),
                      Assets::tinted("check-mixed", {kBoxSize, kBoxSize}, mark, dpr));
  } else if (spec_.check == runtime::CheckState::on || preview) {
    painter.drawImage(box.topLeft() + kCheckOnOffset,
                      Assets::tinted("check-on", kCheckOnSize, mark, dpr));
  }

  painter.setPen(c.label);
  // The label starts 8 px past the box, at 4 + 16 + 8 = 28; a 90 px wide control leaves 62 px for
  // it.
  const QRectF label(box.right() + kLabelGap, 0, width() - box.right() - kLabelGap, height());
  paint_label(painter, label);
}

void Control::paint_row(QPainter& painter) {
  const runtime::Palette::Slots& slots = spec_.palette.slots;
  // Rows light when selected or pressed; hover shows only when neither applies and the row is
  // enabled.
  const bool lit = row_ == RowSelection::Selected || press_.pressed();
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (lit) {
    ShapeCache::draw(painter, {box, kCornerRadius, rgba_color(slots[kRowSelectedSlot])});
  } else if (hovered_ && !spec_.disabled) {
    ShapeCache::draw(painter, {box, kCornerRadius, rgba_color(slots[kRowHoverSlot])});
  }
  // The icon sits 8 px from the left, centred vertically: in a 36 px row its top is 6.
  const QRectF icon(kRowPadding, (height() - kRowIconSize) / 2.0, kRowIconSize, kRowIconSize);
  if (icon_ && !icon_->isNull()) {
    // save() and restore() keep the clip and smooth scaling from affecting the focus ring and
    // label.
    painter.save();
    if (icon_shape_ == IconShape::Rounded) {
      QPainterPath clip;
      clip.addRoundedRect(icon, kIconRadius, kIconRadius);
      painter.setClipPath(clip);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(icon, *icon_);
    painter.restore();
  } else {
    // No icon yet: a quiet placeholder in the secondary colour.
    ShapeCache::draw(painter, {icon.adjusted(0.5, 0.5, -0.5, -0.5), kIconRadius,
                               rgba_color(slots[kRowSecondarySlot]), 1});
  }
  paint_focus(painter, box, kCornerRadius);
  painter.setPen(rgba_color(slots[lit ? kRowSelectedLabelSlot : kRowLabelSlot]));
  // Text starts at 8 + 24 + 8 = 40 and keeps 8 px of right padding.
  const qreal text_x = icon.right() + kRowPadding;
  paint_label(painter, QRectF(text_x, 0, width() - text_x - kRowPadding, height()));
}

}  // namespace tovanel::desktop
