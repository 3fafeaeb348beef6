/*
 * Quits the application through the callback given at construction once no visible top-level
 * window or dialog is left. An application-wide event filter notes the first such window shown.
 * After that, each hide, close or deferred delete of a window starts a zero-interval single-shot
 * timer. check() then runs on the next loop turn, scans every top-level widget with counts(), and
 * calls the callback at most once.
 */
#include "desktop/app/last_window_quit.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <utility>

namespace tovanel::desktop {

LastWindowQuit::LastWindowQuit(std::function<void()> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)) {
  pending_.setSingleShot(true);
  pending_.setInterval(0);
  connect(&pending_, &QTimer::timeout, this, &LastWindowQuit::check);
  qApp->installEventFilter(this);
}

LastWindowQuit::~LastWindowQuit() {
  qApp->removeEventFilter(this);
}

bool LastWindowQuit::counts(const QWidget& widget) {
  if (!widget.isWindow() || !widget.isVisible()) return false;
  const Qt::WindowType type = widget.windowType();
  return type == Qt::Window || type == Qt::Dialog;
}

bool LastWindowQuit::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Close:
    case QEvent::DeferredDelete:
      break;
    default:
      return false;
  }
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || !widget->isWindow()) return false;
  if (event->type() == QEvent::Show) {
    const Qt::WindowType type = widget->windowType();
    if (type == Qt::Window || type == Qt::Dialog) seen_window_ = true;
    return false;
  }
  // Looked at on the next turn: the window is gone from the screen by then,
  // and one shown in its place meanwhile counts.
  if (seen_window_ && !quitting_ && !pending_.isActive()) pending_.start();
  return false;
}

void LastWindowQuit::check() {
  if (quitting_) return;
  for (const QWidget* window : QApplication::topLevelWidgets()) {
    if (counts(*window)) return;
  }
  // Set before the callback runs, so any later timeout or event returns early and the callback
  // never runs twice.
  quitting_ = true;
  if (quit_) quit_();
}

}  // namespace tovanel::desktop
