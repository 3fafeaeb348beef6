/*
 * Tests ShellListener, which drains a Shell's three channels on the Qt loop and calls the render
 * callback it was given. The fixture builds a worker queue, a link channel and a response channel,
 * and gives each receiving end its own wake signal. It hands the receivers and QuietHost to the
 * Shell, then wraps the Shell in the listener. The tests push items through the sending ends and
 * spin the loop until the Shell's state shows them.
 */
#include "desktop/app/shell_listener.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <functional>
#include <optional>

#include "desktop/workers/worker_queue.h"

namespace tovanel::desktop {
namespace {

// Ignores every host call, so the tests observe only the Shell's own state and the listener's
// render count.
class QuietHost : public ShellHost {
 public:
  void open_window(std::string_view) override {}
  void raise_window(std::string_view) override {}
  void apply_presentation(std::string_view, const node::Presentation&,
                          const PresentOptions&) override {}
  void show_window_error(std::string_view, std::string_view) override {}
  void prepare_recovery(std::string_view) override {}
  void forget_in_flight(std::string_view) override {}
  void stop_failed(std::string_view) override {}
  void close_window(std::string_view) override {}
  void clear_form_field(FormField) override {}
  void refresh_session_icons() override {}
  void set_clipboard_text(std::string_view) override {}
  void open_url(std::string_view) override {}
  void quit() override {}
  void request_render() override {}
};

// Runs the event loop until `done` holds; the 30 s limit only guards
// against a hang, as elsewhere in the suite.
bool spin_until(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 30'000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return done();
}

// Runs the event loop for a few turns.
void spin() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class ShellListenerTest : public ::testing::Test {
 protected:
  ShellListenerTest() {
    auto ends = worker_queue::channel();
    EXPECT_TRUE(ends.has_value());
    sender_.emplace(ends->sender);
    queue_ = std::move(ends->queue);
    // Each receiving end gets a fresh wake signal, which is what the listener waits on. The
    // responses channel holds a single item.
    auto [links_tx, links_rx] =
        make_channel<SessionLinkEntry>(kLinkChannelCapacity, *WakeSignal::create());
    auto [responses_tx, responses_rx] = make_channel<WorkerResponse>(1, *WakeSignal::create());
    links_ = std::move(links_tx);
    responses_ = std::move(responses_tx);
    shell_.emplace(
        ends->sender,
        ShellChannels{std::move(responses_rx), std::move(ends->rejections), std::move(links_rx)},
        host_);
    // Declared after shell_, listener_ is destroyed before the Shell it refers to. Its render
    // callback only counts renders.
    listener_.emplace(*shell_, [this] { ++renders_; });
  }

  QuietHost host_;
  std::optional<worker_queue::RequestSender> sender_;
  Receiver<worker_queue::Message> queue_;
  Sender<SessionLinkEntry> links_;
  Sender<WorkerResponse> responses_;
  std::optional<Shell> shell_;
  std::optional<ShellListener> listener_;
  int renders_ = 0;
};

TEST_F(ShellListenerTest, ItemsFromEveryChannelReachTheShell) {
  ASSERT_EQ(links_.try_send(SessionLinkEntry::error("Session link exceeds 64 KiB")),
            SendStatus::Sent);
  ASSERT_TRUE(spin_until([&] { return shell_->error() == "Session link exceeds 64 KiB"; }));

  // A 65537-byte input is refused when it is sent. The refusal travels on the rejections channel
  // and must show up as the Shell's error.
  ASSERT_FALSE(sender_->send_revision(node::Input{"s", 2, 1, node::Bytes(65537)}));
  ASSERT_TRUE(spin_until([&] { return shell_->error() == worker_queue::kInputTooLong; }));

  ASSERT_EQ(
      responses_.try_send(WorkerResponse::answering(
          node::Status{}, json_result("{\"sessions\":[],\"invitations\":[],\"enrolled\":true}"))),
      SendStatus::Sent);
  ASSERT_TRUE(spin_until([&] { return shell_->first_status_applied(); }));
  // Three items reached the Shell, and the test expects at least one render requested for each of
  // them.
  EXPECT_TRUE(spin_until([&] { return renders_ >= 3; }));
}

TEST_F(ShellListenerTest, ManyRenderRequestsInOneTurnRenderOnce) {
  // Lets any renders requested during construction run first, so `before` counts only the requests
  // that follow.
  spin();
  const int before = renders_;
  for (int i = 0; i < 5; ++i) listener_->request_render();
  spin();
  EXPECT_EQ(renders_, before + 1);
  listener_->request_render();
  spin();
  EXPECT_EQ(renders_, before + 2);
}

TEST_F(ShellListenerTest, AClosedChannelIsNoLongerWatched) {
  EXPECT_TRUE(listener_->watching(Inbox::Links));
  ASSERT_EQ(links_.try_send(SessionLinkEntry::error("last words")), SendStatus::Sent);
  // Dropping the only sender closes the links channel. The listener must then stop watching that
  // channel while it keeps watching the others.
  links_.reset();
  ASSERT_TRUE(spin_until([&] { return !listener_->watching(Inbox::Links); }));
  // What was sent before the close was still taken.
  EXPECT_EQ(shell_->error(), "last words");
  EXPECT_TRUE(listener_->watching(Inbox::Responses));
}

}  // namespace
}  // namespace tovanel::desktop
