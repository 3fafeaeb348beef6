// The desktop's pieces put together as the program puts them together (the
// request worker, the Shell with its Qt host and listener, the "Sessions"
// window) against the development service on a throw-away profile, driven
// the way a person would: a session link, the join button, typing, clicks,
// drawing with the mouse and closing a window.
//
// Every wait runs the Qt event loop until what the user would see has
// happened, with a generous deadline only as a guard against a hang; when
// one gives up, the test prints what the windows show.

#include <gtest/gtest.h>
#include <poll.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/app/guest_canvas.h"
#include "desktop/app/guest_text.h"
#include "desktop/app/guest_window.h"
#include "desktop/app/main_window.h"
#include "desktop/app/qt_shell_host.h"
#include "desktop/app/shell_listener.h"
#include "desktop/shell/link_handler.h"
#include "desktop/shell/shell.h"
#include "desktop/workers/start_worker.h"
#include "desktop/workers/wake_signal.h"
#include "runtime/view_walk.h"
#include "service/apps/shared_todo_app.h"
#include "service/apps/sketch_pad_app.h"
#include "store/invitation.h"
#include "tests/desktop/workers/worker_fixture.h"

namespace tovanel::desktop {
namespace {

using service::SharedTodoApp;
using service::SketchPadApp;

constexpr std::string_view kTodoLink = "https://tovanel.app/s#Kq7wTzB3mXv9Hn2cRf8dPs";
constexpr std::string_view kSketchLink = "https://tovanel.app/s#Sk3tchPadDemo7wBnRc5Lq";

// Only a guard against a hang; nothing depends on how long a step takes.
constexpr std::chrono::seconds kPatience{60};

std::string session_of(std::string_view link) {
  auto code = store::parse_session_link(link);
  EXPECT_TRUE(code.has_value()) << link;
  if (!code) return {};
  auto keys = store::SessionKeys::derive(*code);
  EXPECT_TRUE(keys.has_value()) << link;
  return keys ? keys->session_id() : std::string();
}

// The nodes of `view` of type T, depth first.
template <class T>
std::vector<const T*> nodes_of(const runtime::ViewNode& view) {
  std::vector<const T*> found;
  runtime::walk_view(view, [&found](const runtime::ViewNode& node) {
    if (const auto* n = node.as<T>()) found.push_back(n);
    return runtime::WalkStep::go_on;
  });
  return found;
}

// A mouse event sent straight to `widget`, at a position inside it.
void mouse(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
  QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(&widget, &event);
}

class EndToEndTest : public testing_support::ServiceTest {
 protected:
  std::filesystem::path service_source() const override { return TOVANEL_DEV_SERVICE; }

  void SetUp() override {
    ServiceTest::SetUp();
    auto started = start_worker(WorkerConfig{profile_, starter()});
    ASSERT_TRUE(started.has_value()) << started.error();
    worker_.emplace(std::move(*started));
    auto link_wake = WakeSignal::create();
    ASSERT_TRUE(link_wake.has_value()) << link_wake.error();
    auto [handler, links] = LinkHandler::create(*link_wake);
    links_.emplace(std::move(handler));

    // The same order as the program's start-up: the host, the Shell that
    // borrows it, the listener that feeds the Shell and renders the window.
    WorkerEnds& ends = worker_->ends;
    state_ = ends.sender.state();
    host_.emplace(ends.sender, QtShellHost::Hooks{});
    shell_.emplace(
        ends.sender,
        ShellChannels{std::move(ends.responses), std::move(ends.rejections), std::move(links)},
        *host_);
    listener_.emplace(*shell_, [this] {
      if (!main_.isNull()) main_->render();
    });
    host_->set_hooks(QtShellHost::Hooks{
        .request_render = [this] { listener_->request_render(); },
        .clear_form_field =
            [this](FormField field) {
              if (!main_.isNull()) main_->clear_form_field(field);
            },
        .refresh_session_icons = {},
        .window_created = {},
        .window_gone = {},
    });
    show_management(main_, *shell_, *host_);
  }

  void TearDown() override {
    // The UI goes first, as when the program quits: every RequestSender
    // with it, which closes the queue and lets the worker end.
    delete main_.data();
    listener_.reset();
    shell_.reset();
    host_.reset();
    links_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (worker_) {
      { worker_queue::RequestSender last = std::move(worker_->ends.sender); }
      worker_.reset();  // joins the worker thread
    }
    if (state_) {
      EXPECT_EQ(state_->queued.load(), 0u);
      EXPECT_EQ(state_->queued_bytes.load(), 0u);
    }
    ServiceTest::TearDown();
  }

  // Runs the event loop until `done` holds; false, with what the windows
  // show, after kPatience.
  [[nodiscard]] testing::AssertionResult wait_for(std::string_view what,
                                                  const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) {
        return testing::AssertionFailure() << "gave up waiting for " << what << "\n" << describe();
      }
      QTest::qWait(5);
    }
    return testing::AssertionSuccess();
  }

  // Every admitted request has been answered and every answer applied.
  [[nodiscard]] bool settled() const {
    if (state_->queued.load() != 0) return false;
    pollfd p{shell_->wake_descriptor(Inbox::Responses), POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
  }

  // The window of `session` once it shows a view, else null.
  [[nodiscard]] GuestWindow* shown(const std::string& session) const {
    GuestWindow* window = host_->window(session);
    if (window == nullptr || !window->view() || !window->isVisible()) return nullptr;
    return window;
  }

  // Opens the app of `link` the way the user does: the link comes in from
  // outside; a session kept on this device starts at once, any other shows
  // its invitation, which the user joins. Returns its window, showing the
  // app's first view.
  GuestWindow* open_app(std::string_view link) {
    const std::string session = session_of(link);
    EXPECT_TRUE(wait_for("the first status", [&] { return shell_->first_status_applied(); }));
    links_->open(std::string(link));
    EXPECT_TRUE(wait_for("the invitation or the app", [&] {
      return shown(session) != nullptr || (shell_->preview().has_value() && settled());
    }));
    if (shown(session) == nullptr) {
      if (!shell_->preview()) return nullptr;
      EXPECT_EQ(shell_->preview()->session, session);
      shell_->begin_render();
      (void)shell_->button(Command::JoinSession);
      EXPECT_TRUE(shell_->click("join-session")) << describe();
    }
    EXPECT_TRUE(wait_for("the app's window", [&] { return shown(session) != nullptr; }));
    GuestWindow* window = shown(session);
    if (window != nullptr) {
      EXPECT_TRUE(std::find(shell_->windows().begin(), shell_->windows().end(), session) !=
                  shell_->windows().end());
      EXPECT_TRUE(shell_->opening().empty());
    }
    return window;
  }

  // Closes the window as its close request does and waits until the app has
  // stopped and the window is gone.
  void close_app(GuestWindow* window) {
    const std::string session = window->session();
    QPointer<GuestWindow> watched(window);
    window->request_close();
    EXPECT_TRUE(window->closing()) << describe();
    EXPECT_TRUE(wait_for("the window to go", [&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return watched.isNull() && host_->window(session) == nullptr;
    }));
    EXPECT_TRUE(std::find(shell_->windows().begin(), shell_->windows().end(), session) ==
                shell_->windows().end());
    // The service no longer runs it: a frame of a stopped session fails.
    auto frame = node::ipc::call(profile_, node::Frame{session});
    EXPECT_FALSE(frame.has_value()) << "the session still runs after its window closed";
  }

  // What the Shell and every guest window show, for failure messages.
  std::string describe() const {
    std::ostringstream out;
    out << "shell banner: \"" << shell_->error() << "\"; opening " << shell_->opening().size()
        << ", windows " << shell_->windows().size() << "; admitted requests "
        << state_->queued.load() << "\n";
    for (const std::string& session : shell_->windows()) {
      GuestWindow* window = host_->window(session);
      out << "window " << session.substr(0, 8) << "…";
      if (window == nullptr) {
        out << " (no widget)\n";
        continue;
      }
      out << " \"" << window->title_text() << "\"" << (window->isVisible() ? "" : " hidden")
          << (window->closing() ? " closing" : "") << " error: \"" << window->error() << "\"\n";
      for (const GuestText* text : window->findChildren<GuestText*>()) {
        if (text->isVisibleTo(window)) out << "  text: " << text->text_utf8() << "\n";
      }
      for (const Control* control : window->findChildren<Control*>()) {
        if (!control->isVisibleTo(window)) continue;
        out << "  control: " << control->spec().label
            << (control->is_disabled() ? " (disabled)" : "") << "\n";
      }
      for (const TextEditor* editor : window->findChildren<TextEditor*>()) {
        out << "  field: \"" << editor->text() << "\" revision " << editor->revision() << " sent "
            << editor->sent_revision() << " acknowledged " << editor->acknowledged_revision()
            << "\n";
      }
    }
    return out.str();
  }

  std::optional<StartedWorker> worker_;
  std::shared_ptr<worker_queue::SenderState> state_;
  std::optional<LinkHandler> links_;
  std::optional<QtShellHost> host_;
  std::optional<Shell> shell_;
  std::optional<ShellListener> listener_;
  QPointer<MainWindow> main_;
};

// The labels of the view's check boxes (the Shared TODO's tasks).
std::vector<std::string> task_labels(const GuestWindow& window) {
  std::vector<std::string> labels;
  if (!window.view()) return labels;
  for (const runtime::Checkbox* box : nodes_of<runtime::Checkbox>(*window.view())) {
    labels.push_back(box->label);
  }
  return labels;
}

TEST_F(EndToEndTest, SharedTodoTakesATypedTaskAndStopsWhenClosed) {
  GuestWindow* window = open_app(kTodoLink);
  ASSERT_NE(window, nullptr) << describe();
  EXPECT_EQ(window->title_text(), "Shared TODO");
  EXPECT_TRUE(task_labels(*window).empty());
  TextEditor* field = window->editor(SharedTodoApp::kField);
  Control* add = window->control(SharedTodoApp::kAdd);
  ASSERT_NE(field, nullptr) << describe();
  ASSERT_NE(add, nullptr) << describe();
  // Nothing to add yet.
  EXPECT_TRUE(add->is_disabled());

  QTest::keyClicks(field, QStringLiteral("Buy oat milk"));
  EXPECT_EQ(field->text(), "Buy oat milk");
  // Each keystroke went out as a text change; Add comes alive once the
  // app's view has the draft.
  ASSERT_TRUE(wait_for("Add to be enabled", [&] { return !add->is_disabled(); }));

  QTest::mouseClick(add, Qt::LeftButton, Qt::NoModifier, add->rect().center());
  ASSERT_TRUE(wait_for("the new task", [&] {
    return task_labels(*window) == std::vector<std::string>{"Buy oat milk"};
  }));
  // The task got a check box of its own, and the field follows the app's
  // emptied draft once no typing is unanswered.
  Control* task = window->control(SharedTodoApp::kFirstTask);
  ASSERT_NE(task, nullptr) << describe();
  EXPECT_EQ(task->spec().label, "Buy oat milk");
  EXPECT_TRUE(wait_for("the field to empty", [&] { return field->text().empty(); }));
  EXPECT_TRUE(window->error().empty()) << describe();

  close_app(window);
  EXPECT_TRUE(shell_->windows().empty());
}

// The ink dots of the view's canvas.
std::vector<runtime::Region> ink(const GuestWindow& window) {
  std::vector<runtime::Region> dots;
  if (!window.view()) return dots;
  for (const runtime::Canvas* canvas : nodes_of<runtime::Canvas>(*window.view())) {
    for (const runtime::Region& region : canvas->regions) {
      if (region.value == SketchPadApp::kInk) dots.push_back(region);
    }
  }
  return dots;
}

// Whether a dot lies within a dot's side of (x, y): the pen leaves dots
// about that far apart.
bool has_dot_near(const std::vector<runtime::Region>& dots, std::uint32_t x, std::uint32_t y) {
  constexpr std::uint32_t kNear = SketchPadApp::kDot;
  return std::any_of(dots.begin(), dots.end(), [&](const runtime::Region& r) {
    return r.x <= x + kNear && x < r.x + r.width + kNear && r.y <= y + kNear &&
           y < r.y + r.height + kNear;
  });
}

TEST_F(EndToEndTest, SketchPadShowsWhatIsDrawnAndStopsWhenClosed) {
  GuestWindow* window = open_app(kSketchLink);
  ASSERT_NE(window, nullptr) << describe();
  EXPECT_EQ(window->title_text(), "Sketch Pad");
  EXPECT_TRUE(ink(*window).empty());
  auto* canvas = window->findChild<GuestCanvas*>();
  ASSERT_NE(canvas, nullptr) << describe();
  EXPECT_EQ(canvas->canvas_width(), SketchPadApp::kWidth);
  EXPECT_EQ(canvas->canvas_height(), SketchPadApp::kHeight);

  // One stroke from (20, 20) to (100, 60).
  mouse(*canvas, QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton);
  for (int step = 1; step <= 4; ++step) {
    mouse(*canvas, QEvent::MouseMove, {20.0 + 20 * step, 20.0 + 10 * step}, Qt::LeftButton);
  }
  mouse(*canvas, QEvent::MouseButtonRelease, {100, 60}, Qt::NoButton);

  ASSERT_TRUE(wait_for("the stroke in the view", [&] {
    const auto dots = ink(*window);
    return has_dot_near(dots, 20, 20) && has_dot_near(dots, 100, 60);
  }));
  // The gaps between the samples are filled: the stroke is unbroken.
  const auto dots = ink(*window);
  for (std::uint32_t x = 20; x <= 100; x += 10) {
    EXPECT_TRUE(has_dot_near(dots, x, 20 + (x - 20) / 2)) << "no ink at x = " << x;
  }
  // Animation frames keep flowing while the canvas is shown.
  EXPECT_TRUE(wait_for("a few animation frames", [&] {
    for (const GuestText* text : window->findChildren<GuestText*>()) {
      if (text->text_utf8().starts_with("1 strokes, frame ") &&
          !text->text_utf8().starts_with("1 strokes, frame 0.")) {
        return true;
      }
    }
    return false;
  }));
  EXPECT_TRUE(window->error().empty()) << describe();

  close_app(window);
}

TEST_F(EndToEndTest, PersonalVolumeAccessIsReviewedSavedAndReadBack) {
  GuestWindow* window = open_app(kTodoLink);
  ASSERT_NE(window, nullptr) << describe();
  // Two volumes of the user's own, beside the example's shared one.
  for (const char* name : {"Notes", "Photos"}) {
    auto created = node::ipc::call(profile_, node::CreateVolume{name});
    ASSERT_TRUE(created.has_value()) << created.error().message();
  }
  // A fresh profile offers signing in first; the user goes back to the app.
  ASSERT_TRUE(wait_for("the running body", [&] {
    main_->render();
    if (!settled()) return false;
    if (main_->body() == HomeBody::Account) {
      if (Control* back = main_->control("close-recovery")) back->activate();
      main_->render();
    }
    return main_->body() == HomeBody::Running;
  }));
  Control* ask = main_->control("personal-volumes");
  ASSERT_NE(ask, nullptr) << describe();
  ask->activate();
  ASSERT_TRUE(wait_for("the review", [&] { return shell_->personal().is_open() && settled(); }))
      << shell_->error();
  main_->render();
  EXPECT_EQ(main_->body(), HomeBody::VolumeAccess);
  const VolumeAccess first = *shell_->personal().access();
  ASSERT_EQ(first.volumes.size(), 2u);
  EXPECT_EQ(first.version, shell_->presentation()->session.resolved_build_id);

  // Nothing granted yet: tick both, the first one with write access.
  for (const PersonalVolume& volume : first.volumes) {
    EXPECT_EQ(main_->review_check(volume.id.to_string(), Permission::Read)->spec().check,
              runtime::CheckState::off);
    Control* read = main_->review_check(volume.id.to_string(), Permission::Read);
    ASSERT_NE(read, nullptr);
    read->activate();
    main_->render();
  }
  Control* write = main_->review_check(first.volumes[0].id.to_string(), Permission::Write);
  ASSERT_NE(write, nullptr);
  write->activate();
  main_->render();
  Control* save = main_->control("save-volume-access");
  ASSERT_NE(save, nullptr);
  save->activate();
  ASSERT_TRUE(wait_for("the save", [&] { return !shell_->personal().is_open() && settled(); }))
      << shell_->error();
  EXPECT_EQ(shell_->error(), "");
  main_->render();
  EXPECT_EQ(main_->body(), HomeBody::Running);

  // Asking again shows what was saved.
  ask = main_->control("personal-volumes");
  ASSERT_NE(ask, nullptr);
  ask->activate();
  ASSERT_TRUE(
      wait_for("the review again", [&] { return shell_->personal().is_open() && settled(); }));
  std::map<store::Id, bool> expected;
  for (std::size_t i = 0; i < first.volumes.size(); ++i) expected[first.volumes[i].id] = i == 0;
  EXPECT_EQ(shell_->personal().selection(), expected);
  main_->render();
  Control* cancel = main_->control("cancel-volume-access");
  ASSERT_NE(cancel, nullptr);
  cancel->activate();
  EXPECT_FALSE(shell_->personal().is_open());
  close_app(window);
}

}  // namespace
}  // namespace tovanel::desktop
