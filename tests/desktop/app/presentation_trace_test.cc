// What the desktop records in its trace while it applies presentations and
// installs its menus. Run with TOVANEL_TRACE_DIR naming a directory (CTest
// does): the recorder starts with the process, so the variable cannot be set
// from inside a test. Without it the test is skipped.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "desktop/app/menus.h"
#include "desktop/app/qt_shell_host.h"
#include "desktop/shell/shell.h"
#include "desktop/workers/worker_queue.h"
#include "json/codec.h"
#include "runtime/view_writer.h"

namespace tovanel::desktop {
namespace {

using namespace runtime;

const std::string kSession(64, 'a');

std::string view_reply(const std::string& title) {
  node::Presentation p;
  p.session.id = kSession;
  auto bytes = ViewWriter::write(ViewNode{Root{Palette{}, Column{{Text{1, title}}}}});
  EXPECT_TRUE(bytes.has_value());
  if (bytes) p.view = std::move(*bytes);
  return json::to_json(p);
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t count(const std::string& text, std::string_view name) {
  const std::string needle = "\"name\":\"" + std::string(name) + "\"";
  std::size_t found = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    ++found;
  }
  return found;
}

TEST(PresentationTrace, OneSpanAndOneMarkPerPresentationAndTheMenusInstall) {
  const char* dir = std::getenv("TOVANEL_TRACE_DIR");
  if (dir == nullptr || *dir == '\0') GTEST_SKIP() << "TOVANEL_TRACE_DIR is not set";
  const std::filesystem::path trace =
      std::filesystem::path(dir) / ("trace-" + std::to_string(::getpid()) + ".jsonl");

  auto ends = *worker_queue::channel();
  QtShellHost host(ends.sender, {});
  auto [responses_tx, responses_rx] = make_channel<WorkerResponse>(1);
  auto [links_tx, links_rx] = make_channel<SessionLinkEntry>(kLinkChannelCapacity);
  std::optional<Shell> shell;
  shell.emplace(
      ends.sender,
      ShellChannels{std::move(responses_rx), std::move(ends.rejections), std::move(links_rx)},
      host);
  for (const char* title : {"First", "Second"}) {
    shell->on_response(
        WorkerResponse::answering(node::StartRun{kSession}, json_result(view_reply(title))));
  }
  ASSERT_NE(host.window(kSession), nullptr);
  EXPECT_EQ(host.window(kSession)->title_text(), "Second");

  Menus menus({});
  QWidget window;
  new QVBoxLayout(&window);
  menus.install_menu_bar(window);

  // The recorder writes from a thread of its own; what was recorded before
  // the menus' install is in the file once the install is.
  std::string text;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        text = read_all(trace);
        return count(text, "ui.menu.native_install") > 0;
      },
      30'000))
      << trace;
  EXPECT_EQ(count(text, "ui.window.apply_presentation"), 2u);
  EXPECT_EQ(count(text, "ui.presentation_applied"), 2u);
  EXPECT_EQ(count(text, "ui.menu.native_install"), 1u);
  EXPECT_EQ(count(text, "ui.menu.definitions"), 1u);

  shell.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace tovanel::desktop
