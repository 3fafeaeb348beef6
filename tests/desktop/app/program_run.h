// Drives the real `tovanel` program from outside, for the process-level test
// and the start-up benchmark: starts it on a given profile on the offscreen
// platform with its state dump turned on, reads the dump back, and stops
// the program and the service it started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace tovanel::desktop::testing_support {

using Clock = std::chrono::steady_clock;

// One window as the state dump lists it.
struct DumpWindow {
  std::string title;
  std::string kind;  // "main", "guest" or "other"
  bool visible = false;
  std::optional<std::int64_t> first_paint_ns;  // CLOCK_MONOTONIC
  std::vector<std::string> texts;
};

// The windows of the dump at `path`; fails while the file is missing or
// not a dump.
[[nodiscard]] tl::expected<std::vector<DumpWindow>, std::string> read_dump(
    const std::filesystem::path& path);

// The first window of `windows` of `kind` titled `title` that is visible.
[[nodiscard]] const DumpWindow* find_window(const std::vector<DumpWindow>& windows,
                                            std::string_view kind, std::string_view title);

// Polls `done` every few milliseconds until it holds or `deadline` passes.
bool wait_until(const std::function<bool()>& done, Clock::time_point deadline);

// CLOCK_MONOTONIC now, in nanoseconds (the clock of first_paint_ns).
[[nodiscard]] std::int64_t monotonic_ns();

// A started `tovanel`; stopped (SIGTERM, then SIGKILL) and collected when
// dropped unless it already exited.
class ProgramRun {
 public:
  struct Options {
    std::filesystem::path program;
    std::filesystem::path profile;
    // Empty: no state dump.
    std::filesystem::path dump;
    std::vector<std::string> arguments;
  };

  [[nodiscard]] static tl::expected<ProgramRun, std::string> start(const Options& options);

  ProgramRun(ProgramRun&& other) noexcept;
  ProgramRun& operator=(ProgramRun&&) = delete;
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;
  ~ProgramRun();

  [[nodiscard]] pid_t pid() const noexcept { return pid_; }
  // CLOCK_MONOTONIC just before the program was spawned.
  [[nodiscard]] std::int64_t started_ns() const noexcept { return started_ns_; }
  // The wait status once the program exited before `deadline`.
  [[nodiscard]] std::optional<int> wait_exit(Clock::time_point deadline);
  void stop();

 private:
  ProgramRun(pid_t pid, std::int64_t started_ns) : pid_(pid), started_ns_(started_ns) {}

  pid_t pid_ = -1;
  std::int64_t started_ns_ = 0;
};

// Sends "join" for `link` to the service of `profile`, retrying until the
// service answers or `deadline` passes; the session is then kept on this
// device, so the program starts it from its link without an invitation.
[[nodiscard]] tl::expected<void, std::string> join_session(const std::filesystem::path& profile,
                                                           std::string_view link,
                                                           Clock::time_point deadline);

// Starts `later` (a program with a link as argument) again and again until
// the running instance whose dump is `dump` shows a visible guest window
// titled `title`, each start waiting `per_start` for it: the service's change
// notice may reach the instance after a link. Every later start must hand
// its link over and exit with status 0. Returns how many starts it took.
[[nodiscard]] tl::expected<int, std::string> forward_until_shown(const ProgramRun::Options& later,
                                                                 const std::filesystem::path& dump,
                                                                 std::string_view title,
                                                                 Clock::duration per_start,
                                                                 Clock::time_point deadline);

// Stops the service the program started for `profile` (its pid is in the
// start line of the service log beside the profile). Returns whether one
// was signalled.
bool stop_service(const std::filesystem::path& profile);

// The resident memory of `pid` in KiB (VmRSS), when readable.
[[nodiscard]] std::optional<std::uint64_t> resident_kib(pid_t pid);

}  // namespace tovanel::desktop::testing_support
