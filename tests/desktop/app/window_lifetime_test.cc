// The application's windows as a person closes them, over the real Shell,
// its Qt host, the main window and the guest windows: the program quits
// once no window is left, whichever kind the last one was, and an app
// window's banner and close button follow what the service answers.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <optional>
#include <string>

#include "desktop/app/last_window_quit.h"
#include "desktop/app/main_window.h"
#include "desktop/app/qt_shell_host.h"
#include "desktop/shell/shell.h"
#include "desktop/widgets/host_text.h"
#include "desktop/workers/worker_queue.h"
#include "json/codec.h"
#include "runtime/view_writer.h"

namespace tovanel::desktop {
namespace {

using namespace runtime;

const std::string kFirst(64, 'a');
const std::string kSecond(64, 'b');

std::string view_reply(const std::string& session, const std::string& title) {
  node::Presentation p;
  p.session.id = session;
  auto bytes = ViewWriter::write(ViewNode{Root{Palette{}, Column{{Text{1, title}}}}});
  EXPECT_TRUE(bytes.has_value());
  if (bytes) p.view = std::move(*bytes);
  std::string text = json::to_json(p);
  text.pop_back();
  return text + ",\"activate_session\":true}";
}

// Lets queued calls and deferred deletes run.
void turn() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

class WindowLifetimeTest : public ::testing::Test {
 protected:
  WindowLifetimeTest() : ends_(*worker_queue::channel()), host_(ends_.sender, {}) {
    auto [responses_tx, responses_rx] = make_channel<WorkerResponse>(1);
    auto [links_tx, links_rx] = make_channel<SessionLinkEntry>(kLinkChannelCapacity);
    shell_.emplace(
        ends_.sender,
        ShellChannels{std::move(responses_rx), std::move(ends_.rejections), std::move(links_rx)},
        host_);
    quit_.emplace([this] { ++quits_; });
    show_management(main_, *shell_, host_);
    turn();
  }
  ~WindowLifetimeTest() override {
    quit_.reset();
    delete main_.data();
    shell_.reset();
    turn();
  }

  // The worker's reply to `answered`.
  void respond(const node::Request& answered, const std::string& json, bool closed = false) {
    WorkerResponse r = WorkerResponse::answering(answered, json_result(json));
    r.session_closed = closed;
    shell_->on_response(std::move(r));
  }
  void fail(const node::Request& answered, std::string text) {
    shell_->on_response(WorkerResponse::answering(answered, error_result(std::move(text))));
  }
  // Stops asked for since the last call.
  int stops() {
    int count = 0;
    while (auto message = ends_.queue.try_recv()) {
      auto* queued = std::get_if<worker_queue::QueuedRequest>(&*message);
      if (queued != nullptr && std::holds_alternative<node::Stop>(queued->request)) ++count;
    }
    return count;
  }

  worker_queue::QueueEnds ends_;
  QtShellHost host_;
  std::optional<Shell> shell_;
  QPointer<MainWindow> main_;
  std::optional<LastWindowQuit> quit_;
  int quits_ = 0;
};

TEST_F(WindowLifetimeTest, TheLastWindowQuitsWhenItIsAnAppWindow) {
  respond(node::StartRun{kFirst}, view_reply(kFirst, "Sketch Pad"));
  GuestWindow* app = host_.window(kFirst);
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(app->isVisible());

  // "Sessions" goes first: the app window keeps the program running.
  main_->close();
  turn();
  EXPECT_FALSE(main_->isVisible());
  EXPECT_EQ(quits_, 0);

  // The app window's close only asks the app to stop; the window goes once
  // the service says the session stopped, and with it the program.
  app->request_close();
  EXPECT_EQ(stops(), 1);
  turn();
  EXPECT_EQ(quits_, 0);
  respond(node::Stop{kFirst}, "{}", true);
  turn();
  EXPECT_EQ(host_.window(kFirst), nullptr);
  EXPECT_EQ(quits_, 1);
}

TEST_F(WindowLifetimeTest, TheLastWindowQuitsWhenItIsTheMainWindowAndOnlyOnce) {
  respond(node::StartRun{kFirst}, view_reply(kFirst, "Sketch Pad"));
  respond(node::StartRun{kSecond}, view_reply(kSecond, "Shared TODO"));
  ASSERT_NE(host_.window(kSecond), nullptr);
  respond(node::Stop{kFirst}, "{}", true);
  turn();
  EXPECT_EQ(quits_, 0) << "an app window and Sessions are still open";
  respond(node::Stop{kSecond}, "{}", true);
  turn();
  EXPECT_EQ(quits_, 0) << "Sessions is still open";

  main_->close();
  turn();
  EXPECT_EQ(quits_, 1);
  // "Sessions" again from the running application, then closed again.
  show_management(main_, *shell_, host_);
  main_->close();
  turn();
  EXPECT_EQ(quits_, 1);
}

// What the window's error banner shows; empty while it is hidden.
std::string banner(GuestWindow& window) {
  for (HostText* text : window.findChildren<HostText*>()) {
    if (text->objectName().endsWith(QStringLiteral(":error"))) {
      return text->isVisibleTo(&window) ? text->text_utf8() : std::string();
    }
  }
  ADD_FAILURE() << "no banner";
  return {};
}

bool shows_closing(GuestWindow& window) {
  for (QLabel* label : window.findChildren<QLabel*>()) {
    if (label->text() == QString::fromUtf8("Closing\u2026") && label->isVisibleTo(&window))
      return true;
  }
  return false;
}

TEST_F(WindowLifetimeTest, AnAppWindowsBannerFollowsTheServicesAnswers) {
  respond(node::StartRun{kFirst}, view_reply(kFirst, "Sketch Pad"));
  GuestWindow* app = host_.window(kFirst);
  ASSERT_NE(app, nullptr);

  // An input's failure shows until a view arrives that can be shown.
  fail(node::Input{kFirst, 2, 1, {}}, "The app refused the input.");
  EXPECT_EQ(banner(*app), "The app refused the input.");
  respond(node::StartRun{kFirst}, view_reply(kFirst, "Sketch Pad"));
  EXPECT_EQ(app->error(), "");
  EXPECT_EQ(banner(*app), "");

  // A stop the service fails: the error shows, the content comes back and
  // the close button works again.
  app->request_close();
  EXPECT_EQ(stops(), 1);
  EXPECT_TRUE(shows_closing(*app));
  fail(node::Stop{kFirst}, "Session stop failed.");
  EXPECT_FALSE(app->closing());
  EXPECT_FALSE(shows_closing(*app));
  EXPECT_EQ(banner(*app), "Session stop failed.");
  app->request_close();
  EXPECT_EQ(stops(), 1);
  EXPECT_TRUE(shows_closing(*app));
  // The old failure does not stay under "Closing…".
  EXPECT_EQ(app->error(), "");
  EXPECT_EQ(banner(*app), "");
}

}  // namespace
}  // namespace tovanel::desktop
