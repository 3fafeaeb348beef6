// Start-up and idle memory of the real `tovanel` program, measured from
// outside on a throw-away profile on the offscreen platform:
//
// - start-up: from spawning the program to the first paint of its
//   "Sessions" window (the state dump records that moment on the same
//   monotonic clock), against a service that already runs and with the
//   program's files in the page cache; the median of several runs.
// - memory: the program's resident set (VmRSS) once it has been idle with
//   the main window and the Shared TODO app's window open.
//
// Usage: desktop_startup_bench [runs]   (default 9)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/desktop/app/program_run.h"

namespace {

using namespace tovanel::desktop::testing_support;
namespace fs = std::filesystem;

constexpr std::string_view kTodoLink = "https://tovanel.app/s#Kq7wTzB3mXv9Hn2cRf8dPs";
constexpr std::string_view kTodoTitle = "Shared TODO";
constexpr auto kPatience = std::chrono::seconds(60);
constexpr auto kIdle = std::chrono::seconds(3);
constexpr double kStartupGoalMs = 150;
constexpr double kMemoryGoalMb = 60;

// Milliseconds from spawning `run` to its main window's first paint, or a
// negative value when it never painted.
double first_frame_ms(const ProgramRun& run, const fs::path& dump) {
  std::int64_t painted = 0;
  const bool seen = wait_until(
      [&] {
        auto windows = read_dump(dump);
        if (!windows) return false;
        const DumpWindow* main = find_window(*windows, "main", "Sessions");
        if (main == nullptr || !main->first_paint_ns) return false;
        painted = *main->first_paint_ns;
        return true;
      },
      Clock::now() + kPatience);
  return seen ? static_cast<double>(painted - run.started_ns()) / 1e6 : -1;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "startup bench: %s\n", what.c_str());
  return 1;
}

int measure(const fs::path& root, int runs) {
  const fs::path profile = root / "profile";
  const fs::path dump = root / "state.json";
  const ProgramRun::Options options{TOVANEL_PROGRAM, profile, dump, {}};

  // The first start launches the service and warms the page cache; it is
  // not counted.
  {
    auto warm = ProgramRun::start(options);
    if (!warm) return fail(warm.error());
    if (first_frame_ms(*warm, dump) < 0) return fail("the main window never painted");
  }

  std::vector<double> samples;
  for (int i = 0; i < runs; ++i) {
    std::error_code ec;
    fs::remove(dump, ec);
    auto run = ProgramRun::start(options);
    if (!run) return fail(run.error());
    const double ms = first_frame_ms(*run, dump);
    if (ms < 0) return fail("the main window never painted");
    samples.push_back(ms);
  }
  std::vector<double> sorted = samples;
  std::sort(sorted.begin(), sorted.end());
  std::printf("start to first frame of the main window (warm cache, service running), %d runs:",
              runs);
  for (double ms : samples) std::printf(" %.1f", ms);
  std::printf(" ms\n  min %.1f ms, median %.1f ms, max %.1f ms (goal under %.0f ms)\n",
              sorted.front(), sorted[sorted.size() / 2], sorted.back(), kStartupGoalMs);

  // Idle memory with the main window and one app window open.
  std::error_code ec;
  fs::remove(dump, ec);
  ProgramRun::Options first_options = options;
  first_options.arguments = {std::string(kTodoLink)};
  auto first = ProgramRun::start(first_options);
  if (!first) return fail(first.error());
  if (first_frame_ms(*first, dump) < 0) return fail("the main window never painted");
  const auto deadline = Clock::now() + kPatience;
  if (auto joined = join_session(profile, kTodoLink, deadline); !joined)
    return fail(joined.error());
  auto shown = forward_until_shown({TOVANEL_PROGRAM, profile, {}, {std::string(kTodoLink)}}, dump,
                                   kTodoTitle, std::chrono::seconds(5), deadline);
  if (!shown) return fail(shown.error());
  std::this_thread::sleep_for(kIdle);
  const auto kib = resident_kib(first->pid());
  if (!kib) return fail("VmRSS not readable");
  std::printf(
      "idle resident memory (VmRSS) with the main window and one app window: %.1f MB "
      "(goal under %.0f MB)\n",
      static_cast<double>(*kib) / 1024.0, kMemoryGoalMb);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::string pattern = (fs::temp_directory_path() / "tovanel-startup-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return fail("no temporary directory");
  const fs::path root = pattern;
  const int code = measure(root, runs);
  // The programs stopped when their runs were dropped; the service they
  // started is stopped here.
  stop_service(root / "profile");
  std::error_code ec;
  fs::remove_all(root, ec);
  return code;
}
