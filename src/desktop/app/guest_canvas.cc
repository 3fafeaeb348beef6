/*
 * Keeps a fixed-size widget in step with a view's canvas. set_size fixes the widget to the
 * canvas's pixel size. set_content stores the background and regions and asks for a repaint only
 * when either differs, and paintEvent fills the exposed rectangle and then each region that
 * crosses it. Left-button presses, drags and releases go through report, which hands the position
 * and the canvas size to CanvasPointer::at and calls the pointer handler if one is set.
 */
#include "desktop/app/guest_canvas.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "desktop/style/color.h"

namespace tovanel::desktop {
namespace {

// The largest canvas side views carry.
constexpr std::uint32_t kMaxSide = 4096;

}  // namespace

GuestCanvas::GuestCanvas(QWidget* parent) : QWidget(parent) {
  // Fixed on both axes so no layout stretches or squeezes the canvas; its size comes only from
  // set_size.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFixedSize(static_cast<int>(width_), static_cast<int>(height_));
}

void GuestCanvas::set_size(std::uint32_t width, std::uint32_t height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  // Views keep canvases within 4096 pixels a side.
  setFixedSize(static_cast<int>(width_), static_cast<int>(height_));
}

void GuestCanvas::set_content(QColor background, const std::vector<runtime::Region>& regions) {
  if (background == background_ && regions == regions_) return;
  background_ = background;
  regions_ = regions;
  notify();
}

void GuestCanvas::notify() {
  ++repaint_requests_;
  update();
}

void GuestCanvas::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect exposed = event->rect();
  // Only the exposed rectangle is cleared, and regions outside it are skipped below, so a partial
  // update repaints no more than it covers.
  painter.fillRect(exposed, background_);
  for (const runtime::Region& region : regions_) {
    // Sides and places stay within 4096 pixels in views; larger values
    // are clamped so that no arithmetic on them can overflow an int.
    const auto pixels = [](std::uint32_t v) { return static_cast<int>(std::min(v, kMaxSide)); };
    // A region at x 5000, for example, starts at 4096, outside any canvas of at most 4096 pixels a
    // side, so none of it is drawn.
    const QRect area(pixels(region.x), pixels(region.y), pixels(region.width),
                     pixels(region.height));
    if (area.intersects(exposed)) painter.fillRect(area, rgba_color(region.value));
  }
}

QSize GuestCanvas::sizeHint() const {
  return QSize(static_cast<int>(width_), static_cast<int>(height_));
}

void GuestCanvas::mousePressEvent(QMouseEvent* event) {
  // Other buttons go to QWidget, so only the left button starts a drag.
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  report(event->position(), PointerPhase::down);
}

void GuestCanvas::mouseMoveEvent(QMouseEvent* event) {
  // Moves count only between a left press on the canvas and its release; hovering and drags begun
  // elsewhere are passed on.
  if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
  report(event->position(), PointerPhase::move);
}

void GuestCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
  pressed_ = false;
  // A release outside the widget's rectangle is reported as up_outside, so the receiver can tell a
  // finished press from one dragged away.
  const bool inside = QRectF(rect()).contains(event->position());
  report(event->position(), inside ? PointerPhase::up : PointerPhase::up_outside);
}

void GuestCanvas::report(QPointF at, PointerPhase phase) {
  // Without a handler the event is dropped, while pressed_ still tracks the drag.
  if (on_pointer_) on_pointer_(CanvasPointer::at(at.x(), at.y(), width_, height_, phase));
}

}  // namespace tovanel::desktop
