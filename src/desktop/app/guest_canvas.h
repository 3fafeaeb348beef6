// The drawing area of an app view: a fixed-size area that reports the left
// button's presses, releases and drags as canvas pointer events.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

#include "desktop/widget_logic/canvas_pointer.h"

namespace tovanel::desktop {

class GuestCanvas : public QWidget {
  Q_OBJECT

 public:
  using PointerHandler = std::function<void(const CanvasPointer&)>;

  explicit GuestCanvas(QWidget* parent = nullptr);

  // Sets the size in pixels (the view's width and height); nothing happens
  // when unchanged.
  void set_size(std::uint32_t width, std::uint32_t height);
  void set_on_pointer(PointerHandler handler) { on_pointer_ = std::move(handler); }

  [[nodiscard]] std::uint32_t canvas_width() const noexcept { return width_; }
  [[nodiscard]] std::uint32_t canvas_height() const noexcept { return height_; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void report(QPointF at, PointerPhase phase);

  std::uint32_t width_ = 1;
  std::uint32_t height_ = 1;
  bool pressed_ = false;
  PointerHandler on_pointer_;
};

}  // namespace tovanel::desktop
