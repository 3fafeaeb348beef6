/*
 * Helpers for tests that run the desktop program as a child process and watch it from outside.
 * ProgramRun::start spawns it with posix_spawn, with the profile, network and offscreen platform
 * set in its environment. The destructor calls stop, which sends SIGTERM, then SIGKILL after a
 * grace period, and reaps the child. The child's state dump is read back as DumpWindow records by
 * read_dump and searched with find_window, and wait_until polls any such check until a deadline.
 * join_session, forward_until_shown, stop_service and resident_kib drive or inspect the service
 * and the process from outside.
 */
#include "tests/desktop/app/program_run.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

#include "json/document.h"
#include "node/ipc/transport.h"
#include "node/request.h"
#include "node/service_start.h"

// environ is the POSIX process environment; program_environment copies it entry by entry.
extern char** environ;

namespace tovanel::desktop::testing_support {

namespace fs = std::filesystem;

namespace {

// Pause between polls in wait_until, so a deadline is overshot by at most about one interval plus
// one check.
constexpr auto kPollInterval = std::chrono::milliseconds(5);
// How long stop waits after SIGTERM before it sends SIGKILL.
constexpr auto kStopGrace = std::chrono::seconds(5);

std::string text_member(const json::Value& object, std::string_view name) {
  const json::Value* member = object.find(name);
  // A missing member and a member of another type both give an empty string, so callers cannot
  // tell them apart.
  return member != nullptr && member->is_string() ? std::string(member->string()) : std::string();
}

// This process's environment with the program's variables replaced.
std::vector<std::string> program_environment(const ProgramRun::Options& options) {
  // Entries are matched by these prefixes including the '=', so a variable such as
  // TOVANEL_PROFILE_X is kept while TOVANEL_PROFILE=... is dropped and set again below.
  const std::vector<std::string_view> replaced = {
      "TOVANEL_PROFILE=", "TOVANEL_STATE_DUMP=", "QT_QPA_PLATFORM="};
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool drop = false;
    for (std::string_view prefix : replaced) drop = drop || text.starts_with(prefix);
    if (!drop) env.emplace_back(text);
  }
  env.push_back("TOVANEL_PROFILE=" + options.profile.string());
  // The service's network is shared by profiles; a test never uses the
  // user's default one.
  if (std::getenv("TOVANEL_NETWORK") == nullptr) {
    // For example, profile /tmp/p gives network /tmp/p-network, so each test profile gets its own
    // network unless the caller's environment already names one.
    env.push_back("TOVANEL_NETWORK=" + options.profile.string() + "-network");
  }
  env.emplace_back("QT_QPA_PLATFORM=offscreen");
  // An empty dump path leaves the state-dump variable unset, because the inherited one was dropped
  // above.
  if (!options.dump.empty()) env.push_back("TOVANEL_STATE_DUMP=" + options.dump.string());
  return env;
}

// The pointers point into texts, so texts must outlive the result and must not be resized while it
// is used; the trailing nullptr ends the array as posix_spawn requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::int64_t monotonic_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Seconds and nanoseconds are combined into one count; for example, 2 s and 5 ns give
  // 2000000005.
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

tl::expected<std::vector<DumpWindow>, std::string> read_dump(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file is expected while the program has not dumped yet, so the error says so and
  // callers polling with wait_until simply try again.
  if (!in) return tl::unexpected(path.string() + ": not written yet");
  std::stringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  auto document = json::Document::parse(text);
  if (!document) return tl::unexpected(path.string() + ": " + document.error().to_string());
  const json::Value* windows = document->root().find("windows");
  if (windows == nullptr || !windows->is_array()) {
    return tl::unexpected(path.string() + ": no window list");
  }
  std::vector<DumpWindow> out;
  for (const json::Value& entry : windows->items()) {
    DumpWindow window;
    window.title = text_member(entry, "title");
    window.kind = text_member(entry, "kind");
    const json::Value* visible = entry.find("visible");
    // A window without a visible member counts as not visible.
    window.visible = visible != nullptr && visible->boolean();
    if (const json::Value* painted = entry.find("first_paint_ns"); painted != nullptr) {
      // first_paint_ns keeps its default when the member is absent.
      window.first_paint_ns = painted->to_i64();
    }
    if (const json::Value* texts = entry.find("texts"); texts != nullptr && texts->is_array()) {
      for (const json::Value& item : texts->items()) {
        // Non-string entries in texts are skipped.
        if (item.is_string()) window.texts.emplace_back(item.string());
      }
    }
    out.push_back(std::move(window));
  }
  return out;
}

const DumpWindow* find_window(const std::vector<DumpWindow>& windows, std::string_view kind,
                              std::string_view title) {
  for (const DumpWindow& window : windows) {
    // Only visible windows match, so a hidden window with the same kind and title is ignored.
    if (window.kind == kind && window.title == title && window.visible) return &window;
  }
  return nullptr;
}

bool wait_until(const std::function<bool()>& done, Clock::time_point deadline) {
  while (true) {
    // done is checked before the deadline on every round, so it always runs at least once, even
    // when the deadline has already passed.
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

tl::expected<ProgramRun, std::string> ProgramRun::start(const Options& options) {
  std::vector<std::string> args = {options.program.string()};
  args.insert(args.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> env = program_environment(options);
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);
  // The start time is taken just before spawning, so durations measured from it include the spawn
  // itself.
  const std::int64_t started = monotonic_ns();
  pid_t pid = -1;
  const int failed =
      ::posix_spawn(&pid, options.program.c_str(), nullptr, nullptr, argv.data(), envp.data());
  if (failed != 0) return tl::unexpected(options.program.string() + ": " + std::strerror(failed));
  return ProgramRun(pid, started);
}

ProgramRun::ProgramRun(ProgramRun&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), started_ns_(other.started_ns_) {}

ProgramRun::~ProgramRun() {
  stop();
}

std::optional<int> ProgramRun::wait_exit(Clock::time_point deadline) {
  if (pid_ < 0) return std::nullopt;
  std::optional<int> status;
  wait_until(
      [&] {
        int got = 0;
        // WNOHANG keeps the poll from blocking; a return of 0 means the child is still running.
        const pid_t done = ::waitpid(pid_, &got, WNOHANG);
        if (done == pid_) status = got;
        // Polling ends when the child exits or on a waitpid error other than EINTR, such as ECHILD
        // when the child was already reaped; in that case status stays empty.
        return done == pid_ || (done < 0 && errno != EINTR);
      },
      deadline);
  // pid_ is cleared only once the child has been reaped, so after a timed-out wait stop can still
  // kill it.
  if (status) pid_ = -1;
  return status;
}

void ProgramRun::stop() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  if (wait_exit(Clock::now() + kStopGrace)) return;
  ::kill(pid_, SIGKILL);
  // A blocking wait after SIGKILL reaps the child, retrying only when it is interrupted by a
  // signal.
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

tl::expected<void, std::string> join_session(const fs::path& profile, std::string_view link,
                                             Clock::time_point deadline) {
  std::string last_failure = "no attempt";
  const bool joined = wait_until(
      [&] {
        // Each attempt is a fresh call to the service for this profile; failures are retried until
        // the deadline, and the last message becomes the error.
        auto reply = node::ipc::call(profile, node::Request{node::Join{std::string(link)}});
        if (reply) return true;
        last_failure = reply.error().message();
        return false;
      },
      deadline);
  if (!joined) return tl::unexpected(last_failure);
  return {};
}

tl::expected<int, std::string> forward_until_shown(const ProgramRun::Options& later,
                                                   const fs::path& dump, std::string_view title,
                                                   Clock::duration per_start,
                                                   Clock::time_point deadline) {
  // The window counts as shown only when a dump parses and lists a visible guest window with this
  // title.
  const auto shown = [&] {
    auto windows = read_dump(dump);
    return windows && find_window(*windows, "guest", title) != nullptr;
  };
  int starts = 0;
  while (Clock::now() < deadline) {
    auto run = ProgramRun::start(later);
    if (!run) return tl::unexpected(run.error());
    ++starts;
    // Each later start must hand over its link and exit with status 0 before its window is
    // awaited.
    const std::optional<int> status = run->wait_exit(deadline);
    if (!status)
      return tl::unexpected(std::string("a later start did not hand over its link and end"));
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
      return tl::unexpected("a later start ended with wait status " + std::to_string(*status));
    }
    // Each start gets per_start to show the window, capped by the overall deadline; on time-out
    // another start is made, and on success the number of starts is returned.
    if (wait_until(shown, std::min(deadline, Clock::now() + per_start))) return starts;
  }
  return tl::unexpected("no window \"" + std::string(title) + "\" after " + std::to_string(starts) +
                        " forwarded links");
}

bool stop_service(const fs::path& profile) {
  std::error_code ec;
  // If the profile cannot be resolved, the raw path is used to locate the service log instead.
  const fs::path resolved = fs::weakly_canonical(profile, ec);
  std::ifstream log(node::service_start::service_log_path(profile, ec ? profile : resolved));
  const std::regex start_line(R"(starting for .* \(pid ([0-9]+)\))");
  std::string line;
  std::optional<pid_t> pid;
  while (std::getline(log, line)) {
    std::smatch match;
    // Every matching line overwrites pid, so the last start recorded in the log wins.
    if (std::regex_search(line, match, start_line)) pid = static_cast<pid_t>(std::stol(match[1]));
  }
  // kill with 0 or a negative pid would signal a process group, so only a positive pid is sent
  // SIGTERM.
  if (!pid || *pid <= 0) return false;
  return ::kill(*pid, SIGTERM) == 0;
}

std::optional<std::uint64_t> resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // A line reads like "VmRSS:   1234 kB"; stoull skips the spaces and stops at the unit, giving
    // 1234.
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6));
  }
  return std::nullopt;
}

}  // namespace tovanel::desktop::testing_support
