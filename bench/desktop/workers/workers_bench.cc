// Admission cost of one keystroke, and round trips of `status` through the
// whole request worker next to bare ipc::call against the same service.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "desktop/workers/start_worker.h"
#include "desktop/workers/worker_queue.h"
#include "node/ipc/transport.h"
#include "node/service_start.h"

namespace {

namespace fs = std::filesystem;
using namespace tovanel;

// One-character text change of an app field.
node::Request keystroke() {
  node::Input in;
  in.session = "0123456789abcdef";
  in.kind = 3;
  in.target = 7;
  in.data = {'x'};
  return in;
}

// Admission only: 32 prebuilt requests admitted per iteration (timed), the
// queue drained between iterations (not timed).
void BM_AdmitKeystroke(benchmark::State& state) {
  // Both ends of the channel live in this one thread: the sender admits requests and
  // `queue.try_recv` takes them out again. If the channel cannot be made, the benchmark is skipped
  // instead of run.
  auto ends = desktop::worker_queue::channel();
  if (!ends) {
    state.SkipWithError(ends.error().c_str());
    return;
  }
  // Requests are moved into the queue when admitted, so the batch is cleared and refilled with
  // `kMaxQueued` fresh keystrokes every iteration, outside the timed span.
  std::vector<node::Request> batch;
  double total = 0;
  for (auto _ : state) {
    batch.clear();
    for (std::uint64_t i = 0; i < desktop::worker_queue::kMaxQueued; ++i)
      batch.push_back(keystroke());
    // Only the admission loop is timed. With `UseManualTime` this span replaces the iteration's
    // wall time, so building the batch and draining the queue are not counted.
    const auto start = std::chrono::steady_clock::now();
    // Revisions restart each iteration and rise by one per request, so a batch carries revisions 1
    // through `kMaxQueued`.
    std::uint64_t revision = 0;
    for (auto& request : batch) {
      auto admitted = ends->sender.send_revision(std::move(request), ++revision);
      // Whether each request was admitted is not checked; `DoNotOptimize` only keeps the result
      // and the send from being dropped.
      benchmark::DoNotOptimize(admitted);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    total += std::chrono::duration<double>(took).count();
    // Emptying the queue lets every batch fill it again from zero, so each iteration admits into
    // the same sequence of fill levels.
    while (ends->queue.try_recv()) {
    }
  }
  state.SetItemsProcessed(state.iterations() * desktop::worker_queue::kMaxQueued);
  // This is the mean cost per admission. For example, 100 iterations of 32 admissions taking
  // 0.0016 s in total gives 0.0016e9 / 3200 = 500 ns. The guard skips the counter when nothing
  // ran.
  const double admissions =
      static_cast<double>(state.iterations() * desktop::worker_queue::kMaxQueued);
  if (admissions > 0) state.counters["ns_per_admission"] = total * 1e9 / admissions;
}
BENCHMARK(BM_AdmitKeystroke)->UseManualTime();

// A private profile with a service running in it, for the round trips.
class Service {
 public:
  // Each failed step returns early with `child_` still -1, so `ready()` is false and both
  // round-trip benchmarks skip. The chosen binary is copied into the private `bin` directory
  // before `ensure` starts it for the profile.
  Service() {
    std::string pattern = "/tmp/tvb-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    profile_ = root_ / "p";
    fs::create_directories(profile_);
    const fs::path source = pick();
    if (source.empty()) return;
    executable_ = root_ / "bin" / "tovanel-service";
    fs::create_directories(executable_.parent_path());
    fs::copy_file(source, executable_);
    fs::permissions(executable_, fs::perms(0755));
    auto ensured = node::service_start::ensure(profile_, executable_);
    // `child_` is set only when `ensure` succeeded and reports a launched process. Success without
    // a launch leaves it at -1.
    if (ensured.outcome && ensured.launched) child_ = ensured.launched->pid();
    name_ = source.string();
  }
  // The child is sent SIGTERM and reaped, retrying `waitpid` on EINTR, before the temporary tree
  // is removed.
  ~Service() {
    if (child_ > 0) {
      ::kill(child_, SIGTERM);
      while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  [[nodiscard]] bool ready() const { return child_ > 0; }
  [[nodiscard]] const fs::path& profile() const { return profile_; }
  [[nodiscard]] const fs::path& executable() const { return executable_; }
  [[nodiscard]] const std::string& name() const { return name_; }

 private:
  // The environment variable wins. Next comes the dev service, but only if its file exists, then
  // the script service. An empty path makes the constructor stop before copying anything.
  static fs::path pick() {
    if (const char* chosen = std::getenv("TOVANEL_BENCH_SERVICE")) return chosen;
#ifdef TOVANEL_DEV_SERVICE
    if (fs::exists(TOVANEL_DEV_SERVICE)) return TOVANEL_DEV_SERVICE;
#endif
#ifdef TOVANEL_SCRIPT_SERVICE
    return TOVANEL_SCRIPT_SERVICE;
#else
    return {};
#endif
  }

  fs::path root_;
  fs::path profile_;
  fs::path executable_;
  std::string name_;
  pid_t child_ = -1;
};

// This function-local static is built on first use by whichever round-trip benchmark runs first,
// then shared by both.
Service& service() {
  static Service s;
  return s;
}

void BM_StatusBareCall(benchmark::State& state) {
  if (!service().ready()) {
    state.SkipWithError("no service");
    return;
  }
  state.SetLabel(service().name());
  for (auto _ : state) {
    // Every iteration is a complete `ipc::call` of Status against the profile. The first error
    // skips the benchmark with its message.
    auto reply = node::ipc::call(service().profile(), node::Status{});
    if (!reply) {
      state.SkipWithError(reply.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatusBareCall)->UseRealTime();

void BM_StatusThroughWorker(benchmark::State& state) {
  if (!service().ready()) {
    state.SkipWithError("no service");
    return;
  }
  state.SetLabel(service().name());
  // The worker gets the profile and a callback that runs `ensure` with the copied executable,
  // turning its error into a message string.
  auto started = desktop::start_worker(desktop::WorkerConfig{
      service().profile(),
      [exe = service().executable()](const fs::path& profile) -> tl::expected<void, std::string> {
        auto ensured = node::service_start::ensure(profile, exe);
        if (!ensured.outcome) return tl::unexpected(ensured.outcome.error().message());
        return {};
      }});
  if (!started) {
    state.SkipWithError(started.error().c_str());
    return;
  }
  auto& ends = started->ends;
  // The worker's own first refresh answers first; let it settle.
  for (int i = 0; i < 2; ++i) (void)ends.responses.recv();
  for (auto _ : state) {
    // Each iteration waits for its own response, so exactly one request is in flight at a time. A
    // false return from `send_revision` ends the run as refused.
    if (!ends.sender.send_revision(node::Status{})) {
      state.SkipWithError("refused");
      break;
    }
    auto response = ends.responses.recv();
    if (!response || !response->result) {
      state.SkipWithError(response ? response->result.error().c_str() : "worker ended");
      break;
    }
    benchmark::DoNotOptimize(response);
  }
  state.SetItemsProcessed(state.iterations());
  { auto gone = std::move(ends.sender); }
  // The sender was dropped just above. Responses are read until `recv` comes back empty, and only
  // then is the thread joined.
  while (ends.responses.recv()) {
  }
  started->thread.join();
}
BENCHMARK(BM_StatusThroughWorker)->UseRealTime();

}  // namespace

// `BENCHMARK_MAIN` supplies `main` with the library's default console reporter.
BENCHMARK_MAIN();
