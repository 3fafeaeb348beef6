// The drawer at the bottom of a guest window that shows the session's log:
// a header with one "Log" tab over a LogView.
#pragma once

#include <QWidget>

namespace tovanel::desktop {

class LogView;

class GuestLogDrawer : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 170;
  static constexpr int kHeaderHeight = 32;
  static constexpr int kTabHeight = 28;
  static constexpr int kPadding = 8;

  // Shows `log` (which becomes a child of the drawer).
  explicit GuestLogDrawer(LogView* log, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* header_ = nullptr;
};

}  // namespace tovanel::desktop
