/*
 * Tests QtShellHost by handing WorkerResponses straight to a Shell through on_response, with no
 * listener involved, and then inspecting the GuestWindow the host keeps for each session. A view
 * reply opens the session's window or updates it. An error result and a stop that closes the
 * session both reach that window. The host's optional hooks fire on status replies, code replies,
 * render requests and window creation.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <optional>
#include <string>

#include "desktop/app/qt_shell_host.h"
#include "desktop/shell/shell.h"
#include "desktop/workers/worker_queue.h"
#include "json/codec.h"
#include "runtime/view_writer.h"

namespace tovanel::desktop {
namespace {

using namespace runtime;

// A 64-character session id used by every view reply.
const std::string kSession(64, 'a');

// A view reply for kSession whose view is titled `title`.
std::string view_reply(const std::string& title, bool activate) {
  node::Presentation p;
  p.session.id = kSession;
  auto bytes = ViewWriter::write(ViewNode{Root{Palette{}, Column{{Text{1, title}}}}});
  EXPECT_TRUE(bytes.has_value());
  if (bytes) p.view = std::move(*bytes);
  std::string text = json::to_json(p);
  // Drops the closing brace of the JSON object so that one more field can be appended: {...}
  // becomes {...,"activate_session":true}.
  text.pop_back();
  return text + ",\"activate_session\":" + (activate ? "true" : "false") + "}";
}

class ShellQtHostTest : public ::testing::Test {
 protected:
  // ends_ is declared before host_, so its sender exists when the host is built. The host starts
  // with no hooks set.
  ShellQtHostTest() : ends_(*worker_queue::channel()), host_(ends_.sender, {}) {
    auto [responses_tx, responses_rx] = make_channel<WorkerResponse>(1);
    auto [links_tx, links_rx] = make_channel<SessionLinkEntry>(kLinkChannelCapacity);
    shell_.emplace(
        ends_.sender,
        ShellChannels{std::move(responses_rx), std::move(ends_.rejections), std::move(links_rx)},
        host_);
  }
  ~ShellQtHostTest() override {
    // Runs pending deferred deletions, so objects queued with deleteLater during a test are
    // destroyed before the members are.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The worker's reply to `answered`.
  void respond(const node::Request& answered, const std::string& json, bool closed = false) {
    // session_closed marks the reply as ending the session; the stop case relies on it to remove
    // the window.
    WorkerResponse r = WorkerResponse::answering(answered, json_result(json));
    r.session_closed = closed;
    shell_->on_response(std::move(r));
  }

  worker_queue::QueueEnds ends_;
  QtShellHost host_;
  std::optional<Shell> shell_;
};

TEST_F(ShellQtHostTest, AViewOpensOneCentredWindowPerSession) {
  respond(node::StartRun{kSession}, view_reply("Groceries", true));
  GuestWindow* window = host_.window(kSession);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->size(), QSize(GuestWindow::kInitialWidth, GuestWindow::kInitialHeight));
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  // Equal room on either side, give or take rounding and the frame.
  const QRect placed = window->frameGeometry();
  // The left and right margins inside the available area may differ by at most 4 pixels, and the
  // same holds for top and bottom.
  EXPECT_LE(std::abs((placed.left() - available.left()) - (available.right() - placed.right())), 4)
      << placed.left() << " " << placed.right();
  EXPECT_LE(std::abs((placed.top() - available.top()) - (available.bottom() - placed.bottom())), 4)
      << placed.top() << " " << placed.bottom();
  EXPECT_EQ(window->title_text(), "Groceries");
  EXPECT_TRUE(window->isVisible());

  // The next view goes to the same window.
  respond(node::StartRun{kSession}, view_reply("Chores", false));
  EXPECT_EQ(host_.window(kSession), window);
  EXPECT_EQ(window->title_text(), "Chores");
}

TEST_F(ShellQtHostTest, ErrorsAndStopsReachTheWindow) {
  respond(node::StartRun{kSession}, view_reply("Groceries", true));
  GuestWindow* window = host_.window(kSession);
  ASSERT_NE(window, nullptr);

  // An error result for an input of the same session is expected to show on its window, not to
  // close the window.
  WorkerResponse failed =
      WorkerResponse::answering(node::Input{kSession, 2, 1, {}}, error_result("app crashed"));
  shell_->on_response(std::move(failed));
  EXPECT_EQ(window->error(), "app crashed");

  respond(node::Stop{kSession}, "{}", true);
  EXPECT_EQ(host_.window(kSession), nullptr);
  EXPECT_TRUE(shell_->windows().empty());
}

TEST_F(ShellQtHostTest, HooksAreOptionalAndCalledWhenSet) {
  int renders = 0;
  int icon_refreshes = 0;
  std::optional<FormField> cleared;
  int created = 0;
  // The hooks in order: render, form field cleared, icon refresh, window created, and a string
  // callback that this test ignores.
  host_.set_hooks({[&] { ++renders; }, [&](FormField f) { cleared = f; }, [&] { ++icon_refreshes; },
                   [&](QWidget&) { ++created; }, [](const std::string&) {}});
  respond(node::Status{}, "{\"sessions\":[],\"invitations\":[],\"enrolled\":true}");
  EXPECT_EQ(icon_refreshes, 1);
  respond(node::RequestCode{"a@b"}, "{\"code_sent\":true}");
  EXPECT_EQ(cleared, FormField::EmailCode);
  host_.request_render();
  EXPECT_EQ(renders, 1);
  host_.open_window("s");
  // Opening the same session a second time must reuse its window, so the creation hook fires only
  // once.
  host_.open_window("s");
  EXPECT_EQ(created, 1);
  // Calls for sessions without a window are ignored.
  host_.raise_window("none");
  host_.show_window_error("none", "x");
  host_.prepare_recovery("none");
  host_.forget_in_flight("none");
  host_.stop_failed("none");
  host_.close_window("none");
}

}  // namespace
}  // namespace tovanel::desktop
