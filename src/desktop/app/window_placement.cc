#include "desktop/app/window_placement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "desktop/app/display_platform.h"

namespace tovanel::desktop {

namespace {

QSize non_negative(QSize size) {
  return size.expandedTo(QSize(0, 0));
}

bool known(const QMargins& frame) {
  return !frame.isNull();
}

// The offset that centres `inner` in `outer`, or 0 when it does not fit.
int centred(int outer, int inner) {
  return std::max(0, outer - inner) / 2;
}

// The frame of a window of the application that the window manager has
// framed already; windows share one decoration style.
QMargins known_frame(const QWidget& except) {
  for (QWidget* other : QApplication::topLevelWidgets()) {
    if (other == &except || !other->isVisible() || other->windowHandle() == nullptr) continue;
    const QMargins frame = other->windowHandle()->frameMargins();
    if (known(frame)) return frame;
  }
  return {};
}

// The screen a new window opens on: that of the active window, else the
// primary one.
QScreen* target_screen() {
  if (QWidget* active = QApplication::activeWindow()) {
    if (QScreen* screen = active->screen()) return screen;
  }
  return QGuiApplication::primaryScreen();
}

// Fits a window once more when the window manager (or, on Wayland, the
// toolkit's own decoration) has framed it: the first fit could not count
// the frame. Deletes itself after that, or with the window.
class FitWhenFramed : public QObject {
 public:
  FitWhenFramed(QWidget& window, QSize wanted, bool can_place)
      : QObject(&window), window_(&window), wanted_(wanted), can_place_(can_place) {
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || window_.isNull()) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::Move && type != QEvent::Resize && type != QEvent::Show) return false;
    QWindow* handle = window_->windowHandle();
    if (handle == nullptr || !known(handle->frameMargins())) return false;
    const QMargins frame = handle->frameMargins();
    QScreen* screen = handle->screen();
    window_->removeEventFilter(this);
    deleteLater();
    if (screen == nullptr) return false;
    const QRect available = screen->availableGeometry();
    const WindowPlacement placed =
        fit_window(wanted_, window_->minimumSizeHint().expandedTo(window_->minimumSize()),
                   available, frame, can_place_);
    // Only when the frame pushed the window over the area's edges (where
    // the compositor places windows, over the area's size).
    const QRect outer = window_->frameGeometry();
    const bool fits =
        can_place_ ? available.contains(outer)
                   : outer.width() <= available.width() && outer.height() <= available.height();
    if (fits) return false;
    window_->resize(placed.size);
    if (placed.position) window_->move(*placed.position);
    // Only the compositor knows the area its panels leave.
    if (!can_place_) window_->setWindowState(window_->windowState() | Qt::WindowMaximized);
    return false;
  }

 private:
  QPointer<QWidget> window_;
  QSize wanted_;
  bool can_place_ = true;
};

}  // namespace

WindowPlacement fit_window(QSize wanted, QSize minimum, QRect available, QMargins frame,
                           bool can_place) {
  minimum = non_negative(minimum);
  const QSize size = non_negative(wanted).expandedTo(minimum);
  if (available.isEmpty()) return WindowPlacement{size, std::nullopt, false};
  const QSize room = non_negative(
      available.size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
  const QSize fitted = size.boundedTo(room).expandedTo(minimum);
  if (!can_place) return WindowPlacement{fitted, std::nullopt, fitted != size};
  const QSize outer = fitted + QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
  const QPoint corner(available.left() + centred(available.width(), outer.width()),
                      available.top() + centred(available.height(), outer.height()));
  return WindowPlacement{fitted, corner, false};
}

void place_window(QWidget& window, QSize wanted) {
  const QScreen* screen = target_screen();
  const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
  const QMargins frame = known_frame(window);
  const bool can_place = platform_places_windows(QGuiApplication::platformName().toStdString());
  const WindowPlacement placed =
      fit_window(wanted, window.minimumSizeHint().expandedTo(window.minimumSize()), available,
                 frame, can_place);
  window.resize(placed.size);
  if (placed.position) window.move(*placed.position);
  if (placed.maximized) window.setWindowState(window.windowState() | Qt::WindowMaximized);
  if (!known(frame)) new FitWhenFramed(window, wanted, can_place);
}

}  // namespace tovanel::desktop
