// Round trips to a running tovanel-service through the client library, and
// how quickly a held change wait wakes after a committing write.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "node/ipc/change_wait.h"
#include "node/ipc/transport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tovanel;

// A service on a private profile for the whole run.
class RunningService {
 public:
  RunningService() {
    std::string pattern = "/tmp/tvs-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    profile_ = dir_ / "p";
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string log = (dir_ / "service.log").string();
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    env_text.push_back("TOVANEL_PROFILE=" + profile_.string());
    env_text.push_back("TOVANEL_NETWORK=" + (dir_ / "n").string());
    std::vector<char*> env;
    for (auto& s : env_text) env.push_back(s.data());
    env.push_back(nullptr);
    std::string program = TOVANEL_SERVICE_BINARY;
    char* argv[] = {program.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, env.data()) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char line[16];
    std::size_t got = 0;
    while (got < 15) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) std::abort();
      ssize_t n = ::read(out[0], line + got, 15 - got);
      if (n <= 0) std::abort();
      got += static_cast<std::size_t>(n);
    }
    ::close(out[0]);
  }
  ~RunningService() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  [[nodiscard]] const fs::path& profile() const { return profile_; }

 private:
  fs::path dir_;
  fs::path profile_;
  pid_t pid_ = -1;
};

RunningService& service() {
  static RunningService svc;
  return svc;
}

void BM_StatusRoundTrip(benchmark::State& state) {
  const auto& profile = service().profile();
  for (auto _ : state) {
    auto reply = node::ipc::call(profile, node::Status{});
    if (!reply) state.SkipWithError(reply.error().message().c_str());
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatusRoundTrip)->UseRealTime();

// Time from sending a committing write to the waiting change wait's reply
// (the write's own round trip, including its durable commit, is part of it:
// a wait cannot wake before the change is committed).
void BM_ChangeWaitWakeUp(benchmark::State& state) {
  const auto& profile = service().profile();
  auto volume = node::ipc::call(profile, node::CreateVolume{"bench"});
  if (!volume) {
    state.SkipWithError(volume.error().message().c_str());
    return;
  }
  const auto id = *store::Id::parse(volume->root().find("id")->string());
  const store::Id log = store::Id::from_bytes({7});
  for (auto _ : state) {
    state.PauseTiming();
    auto now = node::ipc::call(profile, node::WaitChanges{std::nullopt});
    auto token = json::from_json<node::ChangeToken>(json::encode(now->root()));
    auto wait = node::ipc::ChangeWait::connect(profile, *token);
    if (!wait) {
      state.SkipWithError(wait.error().message().c_str());
      return;
    }
    std::chrono::steady_clock::time_point woke;
    std::thread waiter([&] {
      auto r = std::move(*wait).receive();
      woke = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(r);
    });
    // Let the waiter block in receive before the write goes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    state.ResumeTiming();
    const auto sent = std::chrono::steady_clock::now();
    auto put = node::ipc::call(profile, node::BloblogPut{id, log, {{1}}});
    const auto acked = std::chrono::steady_clock::now();
    waiter.join();
    state.SetIterationTime(std::chrono::duration<double>(woke - sent).count());
    state.counters["after_ack_us"] += std::chrono::duration<double, std::micro>(woke - acked).count();
    benchmark::DoNotOptimize(put);
  }
  state.counters["after_ack_us"] /= static_cast<double>(state.iterations());
}
BENCHMARK(BM_ChangeWaitWakeUp)->UseManualTime()->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
