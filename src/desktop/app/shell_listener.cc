/*
 * Watches each of the Shell's three inboxes on the Qt event loop and feeds their items to the
 * Shell when woken. A single zero-interval timer turns any number of render requests within one
 * loop turn into a single call of `render`.
 */
#include "desktop/app/shell_listener.h"

#include <QSocketNotifier>
#include <utility>

namespace tovanel::desktop {

namespace {

// Inbox values index `notifiers_`, so the three entries here fill its kInboxCount slots.
constexpr std::array kInboxes{Inbox::Links, Inbox::Rejections, Inbox::Responses};

}  // namespace

ShellListener::ShellListener(Shell& shell, std::function<void()> render, QObject* parent)
    : QObject(parent), shell_(shell), render_(std::move(render)) {
  // A single-shot timer with a zero interval fires once, when control next returns to the loop.
  render_timer_.setSingleShot(true);
  render_timer_.setInterval(0);
  connect(&render_timer_, &QTimer::timeout, this, &ShellListener::render_now);

  for (Inbox inbox : kInboxes) {
    const int fd = shell_.wake_descriptor(inbox);
    // A channel without a descriptor is never watched, so watching() reports false for it.
    if (fd < 0) continue;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, inbox] { drain(inbox); });
    notifiers_[static_cast<std::size_t>(inbox)] = notifier;
    // Items sent before the loop started are taken at its first turn.
    QTimer::singleShot(0, this, [this, inbox] { drain(inbox); });
  }
}

ShellListener::~ShellListener() = default;

void ShellListener::request_render() {
  // A request made while the timer is already pending is absorbed into that render.
  if (!render_timer_.isActive()) render_timer_.start();
}

bool ShellListener::watching(Inbox inbox) const {
  const QSocketNotifier* notifier = notifiers_[static_cast<std::size_t>(inbox)];
  return notifier != nullptr && notifier->isEnabled();
}

void ShellListener::drain(Inbox inbox) {
  QSocketNotifier* notifier = notifiers_[static_cast<std::size_t>(inbox)];
  // A closed channel's notifier is disabled, so a wake or deferred drain that arrives later does
  // nothing.
  if (notifier == nullptr || !notifier->isEnabled()) return;
  // Clearing before taking means a send that lands during the loop raises the descriptor again.
  shell_.clear_wake(inbox);
  bool changed = false;
  for (;;) {
    const Taken taken = shell_.take_one(inbox);
    if (taken == Taken::Changed) changed = true;
    // Any other result keeps the loop taking items until Nothing or Closed ends it.
    if (taken == Taken::Nothing) break;
    if (taken == Taken::Closed) {
      notifier->setEnabled(false);
      break;
    }
  }
  if (changed) request_render();
}

void ShellListener::render_now() {
  // Counted even when no render callback was given.
  ++renders_;
  if (render_) render_();
}

}  // namespace tovanel::desktop
