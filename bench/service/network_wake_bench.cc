// How quickly a change committed by one profile's service reaches a change
// wait held by another profile's service on the same network, beside the
// cost of that commit itself (its round trip, which includes the durable
// network and profile commits) and of one bare fsync'd write on the same
// file system, all measured in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "json/codec.h"
#include "node/ipc/change_wait.h"
#include "node/ipc/transport.h"
#include "running_service.h"

namespace {

using namespace tovanel;
using Clock = std::chrono::steady_clock;

// Two profiles signed in to one account on a private network.
struct TwoProfiles {
  TwoProfiles() {
    sign_in(writer, dir.path() / "a.log");
    sign_in(waiter, dir.path() / "b.log");
  }
  static void sign_in(const bench::RunningService& svc, const std::filesystem::path& log) {
    if (!node::ipc::call(svc.profile(), node::RequestCode{"bench@example.com"})) std::abort();
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    std::smatch m;
    const std::string s = text.str();
    if (!std::regex_search(s, m, std::regex("sign-in code for bench@example.com: ([0-9]{8})"))) {
      std::abort();
    }
    if (!node::ipc::call(svc.profile(), node::SignIn{m[1]})) std::abort();
  }
  bench::BenchDir dir;
  bench::RunningService writer{dir.path() / "a", dir.path() / "n", dir.path() / "a.log"};
  bench::RunningService waiter{dir.path() / "b", dir.path() / "n", dir.path() / "b.log"};
};

TwoProfiles& profiles() {
  static TwoProfiles p;
  return p;
}

std::string next_name() {
  static int n = 0;
  return "Bench " + std::to_string(++n);
}

// The writing profile's commit on its own: a display-name change, which
// writes the network (and its change log) durably before the reply.
void BM_NetworkCommitRoundTrip(benchmark::State& state) {
  const auto& writer = profiles().writer.profile();
  for (auto _ : state) {
    auto reply = node::ipc::call(writer, node::SetDisplayName{next_name()});
    if (!reply || reply->root().find("error") != nullptr)
      state.SkipWithError("set-display-name failed");
  }
}
BENCHMARK(BM_NetworkCommitRoundTrip)->UseRealTime()->Iterations(100)->Unit(benchmark::kMillisecond);

// From sending the commit on one profile to the other profile's waiter
// answering. after_ack_ms: how long after the writer's reply the waiter
// answered (the cross-process part alone).
void BM_NetworkWakeOtherProfile(benchmark::State& state) {
  const auto& writer = profiles().writer.profile();
  const auto& waiter = profiles().waiter.profile();
  double after_ack = 0;
  for (auto _ : state) {
    auto now = node::ipc::call(waiter, node::WaitChanges{std::nullopt});
    auto token = json::from_json<node::ChangeToken>(json::encode(now->root()));
    auto wait = node::ipc::ChangeWait::connect(waiter, *token);
    if (!wait) {
      state.SkipWithError(wait.error().message().c_str());
      return;
    }
    Clock::time_point woke;
    std::thread thread([&] {
      auto r = std::move(*wait).receive();
      woke = Clock::now();
      benchmark::DoNotOptimize(r);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto sent = Clock::now();
    auto reply = node::ipc::call(writer, node::SetDisplayName{next_name()});
    const auto acked = Clock::now();
    thread.join();
    if (!reply) state.SkipWithError("set-display-name failed");
    state.SetIterationTime(std::chrono::duration<double>(woke - sent).count());
    after_ack += std::chrono::duration<double, std::milli>(woke - acked).count();
  }
  state.counters["after_ack_ms"] = after_ack / static_cast<double>(state.iterations());
}
BENCHMARK(BM_NetworkWakeOtherProfile)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

// One 4 KiB write and fdatasync in the network directory: the floor under
// any durable commit on this file system.
void BM_FsyncOnNetworkFileSystem(benchmark::State& state) {
  const auto path = profiles().dir.path() / "n" / "bench.sync";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  std::string block(4096, 'x');
  for (auto _ : state) {
    if (::pwrite(fd, block.data(), block.size(), 0) < 0 || ::fdatasync(fd) != 0) {
      state.SkipWithError("write failed");
    }
  }
  ::close(fd);
}
BENCHMARK(BM_FsyncOnNetworkFileSystem)
    ->UseRealTime()
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
