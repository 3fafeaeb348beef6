#include "desktop/app/guest_canvas.h"

#include <QMouseEvent>

namespace tovanel::desktop {

GuestCanvas::GuestCanvas(QWidget* parent) : QWidget(parent) {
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

QSize GuestCanvas::sizeHint() const {
  return QSize(static_cast<int>(width_), static_cast<int>(height_));
}

void GuestCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  report(event->position(), PointerPhase::down);
}

void GuestCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
  report(event->position(), PointerPhase::move);
}

void GuestCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
  pressed_ = false;
  const bool inside = QRectF(rect()).contains(event->position());
  report(event->position(), inside ? PointerPhase::up : PointerPhase::up_outside);
}

void GuestCanvas::report(QPointF at, PointerPhase phase) {
  if (on_pointer_) on_pointer_(CanvasPointer::at(at.x(), at.y(), width_, height_, phase));
}

}  // namespace tovanel::desktop
