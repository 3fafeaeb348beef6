// Feeds the Shell from its channels on the Qt event loop, and draws the
// shell's views at most once per loop turn.
//
// Each channel's wake descriptor is watched with a QSocketNotifier. On a
// wake the listener clears the wake-up first and then hands the waiting
// items to the Shell one at a time (a send that lands after the clear
// raises the descriptor again, so nothing is missed). A channel that is
// closed and empty is no longer watched.
//
// Render requests, from the Shell's handlers or from anyone else through
// request_render(), are coalesced: however many arrive before control
// returns to the loop, `render` runs once, from a zero-time timer.
//
// Ownership: the Shell must outlive the listener; `render` is owned. UI
// thread only.
#pragma once

#include <QObject>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>

#include "desktop/shell/shell.h"

class QSocketNotifier;

namespace tovanel::desktop {

class ShellListener : public QObject {
  Q_OBJECT

 public:
  ShellListener(Shell& shell, std::function<void()> render, QObject* parent = nullptr);
  ~ShellListener() override;
  ShellListener(const ShellListener&) = delete;
  ShellListener& operator=(const ShellListener&) = delete;

  // Asks for one render at the next loop turn.
  void request_render();

  // Whether a channel is still watched.
  [[nodiscard]] bool watching(Inbox inbox) const;
  // Renders done so far; lets tests see coalescing.
  [[nodiscard]] std::uint64_t renders() const noexcept { return renders_; }

 private:
  static constexpr std::size_t kInboxCount = 3;

  void drain(Inbox inbox);
  void render_now();

  Shell& shell_;
  std::function<void()> render_;
  std::array<QSocketNotifier*, kInboxCount> notifiers_{};
  QTimer render_timer_;
  std::uint64_t renders_ = 0;
};

}  // namespace tovanel::desktop
