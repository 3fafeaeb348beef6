// The real `tovanel` program, started as a user starts it: with a session
// link as its argument, on a throw-away profile, on the offscreen platform.
// What it shows is read from its state dump. The program starts the
// development service from its own directory; the test stops it at the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/app/state_dump.h"
#include "tests/desktop/app/program_run.h"

namespace tovanel::desktop::testing_support {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTodoLink = "https://tovanel.app/s#Kq7wTzB3mXv9Hn2cRf8dPs";
constexpr std::string_view kTodoTitle = "Shared TODO";
// Only guards against a hang; nothing depends on how long a step takes.
constexpr auto kPatience = std::chrono::seconds(90);
// How long one forwarded link gets to show its app before it is sent again:
// the service's change notice may reach the program after the link.
constexpr auto kForwardPatience = std::chrono::seconds(5);

class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tovanel-program-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    profile_ = root_ / "profile";
  }

  void TearDown() override {
    runs_.clear();  // stops every program still running
    stop_service(profile_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  ProgramRun& start(std::vector<std::string> arguments, const fs::path& dump) {
    auto run = ProgramRun::start({TOVANEL_PROGRAM, profile_, dump, std::move(arguments)});
    EXPECT_TRUE(run.has_value()) << run.error();
    if (!run) std::abort();
    runs_.push_back(std::move(*run));
    return runs_.back();
  }

  // The dump's windows, or none while it cannot be read.
  static std::vector<DumpWindow> windows(const fs::path& dump) {
    auto read = read_dump(dump);
    return read ? std::move(*read) : std::vector<DumpWindow>{};
  }

  static std::string describe(const fs::path& dump) {
    auto read = read_dump(dump);
    if (!read) return read.error();
    std::ostringstream out;
    for (const DumpWindow& window : *read) {
      out << "\n  " << window.kind << " \"" << window.title << "\""
          << (window.visible ? "" : " hidden") << ":";
      for (const std::string& text : window.texts) out << " [" << text << "]";
    }
    return out.str();
  }

  fs::path root_;
  fs::path profile_;
  // A deque keeps the references start() hands out valid.
  std::deque<ProgramRun> runs_;
};

TEST_F(ProgramTest, ShowsSessionsThenTheLinkedAppAndTakesLinksFromLaterStarts) {
  const fs::path dump = root_ / "state.json";
  const auto deadline = Clock::now() + kPatience;
  ProgramRun& first = start({std::string(kTodoLink)}, dump);

  ASSERT_TRUE(wait_until(
      [&] {
        const auto shown = windows(dump);
        const DumpWindow* main = find_window(shown, "main", "Sessions");
        return main != nullptr && main->first_paint_ns.has_value();
      },
      deadline))
      << describe(dump);
  {
    const auto shown = windows(dump);
    const DumpWindow* main = find_window(shown, "main", "Sessions");
    ASSERT_NE(main, nullptr);
    EXPECT_GE(*main->first_paint_ns, first.started_ns());
    EXPECT_NE(std::find(main->texts.begin(), main->texts.end(), "Sessions"), main->texts.end())
        << describe(dump);
  }

  // A link to an unknown session shows its invitation, which only a click
  // joins; joining through the service keeps the session on this device, so
  // the same link handed over by a later start opens the app at once.
  auto joined = join_session(profile_, kTodoLink, deadline);
  ASSERT_TRUE(joined.has_value()) << joined.error();

  auto forwarded = forward_until_shown({TOVANEL_PROGRAM, profile_, {}, {std::string(kTodoLink)}},
                                       dump, kTodoTitle, kForwardPatience, deadline);
  ASSERT_TRUE(forwarded.has_value()) << forwarded.error() << describe(dump);

  // The app window shows the app's own view, and the first program is the
  // one that shows it: later starts ended without opening windows.
  const auto shown = windows(dump);
  const DumpWindow* app = find_window(shown, "guest", kTodoTitle);
  ASSERT_NE(app, nullptr);
  EXPECT_NE(std::find(app->texts.begin(), app->texts.end(), "Add"), app->texts.end())
      << describe(dump);
  EXPECT_NE(find_window(shown, "main", "Sessions"), nullptr);
  EXPECT_FALSE(first.wait_exit(Clock::now()).has_value()) << "the first program ended";
}

// The dump bounds every text it copies; a cut never splits a character.
TEST(StateDumpText, CutsLongTextsAtCharacterBoundaries) {
  const std::string e_acute = "\u00e9";   // 2 bytes
  const std::string ellipsis = "\u2026";  // 3 bytes
  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;
  } cases[] = {
      {"", 8, ""},
      {"abcdefgh", 8, "abcdefgh"},
      {"abcdefghi", 8, "abcde" + ellipsis},
      {"abcd" + e_acute + "xyz", 8, "abcd" + ellipsis},  // é would end past byte 5
      {"abc" + e_acute + "wxyz", 8, "abc" + e_acute + ellipsis},
      {"ab\xff", 8, "ab" + ellipsis},  // ill-formed bytes are dropped, not copied
      {"abcdef", 2, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bounded_text(c.text, c.max), c.expected) << c.text << " / " << c.max;
  }
}

}  // namespace
}  // namespace tovanel::desktop::testing_support
