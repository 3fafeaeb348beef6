// The drawing area of an app view: a fixed-size area that shows the view's
// regions, rectangles filled in their colours over the palette's background,
// and reports the left button's presses, releases and drags as canvas
// pointer events.
#pragma once

#include <QColor>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "desktop/widget_logic/canvas_pointer.h"
#include "runtime/view_node.h"

namespace tovanel::desktop {

class GuestCanvas : public QWidget {
  Q_OBJECT

 public:
  using PointerHandler = std::function<void(const CanvasPointer&)>;

  explicit GuestCanvas(QWidget* parent = nullptr);

  // Sets the size in pixels (the view's width and height); nothing happens
  // when unchanged.
  void set_size(std::uint32_t width, std::uint32_t height);
  // Sets what the canvas shows: `background` over the whole area, then each
  // region in order, filled with the colour its value holds (0xRRGGBBAA,
  // blended over what lies below). Regions are expected within the canvas,
  // as views keep them; any part outside is not drawn. Nothing happens, and
  // nothing is repainted, when both are unchanged.
  void set_content(QColor background, const std::vector<runtime::Region>& regions);
  void set_on_pointer(PointerHandler handler) { on_pointer_ = std::move(handler); }

  [[nodiscard]] std::uint32_t canvas_width() const noexcept { return width_; }
  [[nodiscard]] std::uint32_t canvas_height() const noexcept { return height_; }
  [[nodiscard]] const std::vector<runtime::Region>& regions() const noexcept { return regions_; }
  // How many times the canvas asked to be repainted: lets tests see that an
  // unchanged drawing costs nothing.
  [[nodiscard]] std::uint64_t repaint_requests() const noexcept { return repaint_requests_; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void report(QPointF at, PointerPhase phase);
  void notify();

  std::uint32_t width_ = 1;
  std::uint32_t height_ = 1;
  QColor background_ = Qt::white;
  std::vector<runtime::Region> regions_;
  bool pressed_ = false;
  std::uint64_t repaint_requests_ = 0;
  PointerHandler on_pointer_;
};

}  // namespace tovanel::desktop
