// A shown, active top-level window for tests that need keyboard focus.
#pragma once

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace tovanel::desktop::testing {

class TestWindow {
 public:
  TestWindow() {
    window_.resize(400, 200);
    layout_ = new QVBoxLayout(&window_);
  }

  // Adds `widget` (the window owns it) and returns it.
  template <class W>
  W& add(W* widget) {
    layout_->addWidget(widget);
    return *widget;
  }

  // Shows and activates the window so that focus works.
  bool show() {
    window_.show();
    window_.activateWindow();
    return QTest::qWaitForWindowActive(&window_);
  }

  QWidget& widget() { return window_; }

 private:
  QWidget window_;
  QVBoxLayout* layout_ = nullptr;
};

}  // namespace tovanel::desktop::testing
