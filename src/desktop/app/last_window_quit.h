// Quits the application once no window of it is left on screen, whatever
// kind the last one was. Qt's own rule only sees windows closed through a
// close event; an app window goes away by being hidden and deleted once its
// session has stopped, which that rule never notices.
//
// Ownership: a QObject, usually a child of the application; it watches the
// application's events while it lives. UI thread only.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class QWidget;

namespace tovanel::desktop {

class LastWindowQuit : public QObject {
  Q_OBJECT

 public:
  // `quit` runs at most once, on the loop turn after the last window went
  // away (a window shown in the same turn keeps the application running).
  // Nothing quits before a first window has been shown.
  explicit LastWindowQuit(std::function<void()> quit, QObject* parent = nullptr);
  ~LastWindowQuit() override;
  LastWindowQuit(const LastWindowQuit&) = delete;
  LastWindowQuit& operator=(const LastWindowQuit&) = delete;

  // Whether `widget` counts as a window of the application: a visible
  // top-level window or dialog (menus, tooltips and other popups do not).
  [[nodiscard]] static bool counts(const QWidget& widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void check();

  std::function<void()> quit_;
  QTimer pending_;
  bool seen_window_ = false;
  bool quitting_ = false;
};

}  // namespace tovanel::desktop
