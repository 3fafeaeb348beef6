// Round trips to a running tovanel-service through the client library, and
// how quickly a held change wait wakes after a committing write.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "node/ipc/change_wait.h"
#include "node/ipc/transport.h"
#include "running_service.h"

namespace {

using namespace tovanel;

// A service on a private profile for the whole run.
struct BenchService {
  bench::BenchDir dir;
  bench::RunningService running{dir.path() / "p", dir.path() / "n", dir.path() / "service.log"};
};

bench::RunningService& service() {
  static BenchService svc;
  return svc.running;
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
    state.counters["after_ack_us"] +=
        std::chrono::duration<double, std::micro>(woke - acked).count();
    benchmark::DoNotOptimize(put);
  }
  state.counters["after_ack_us"] /= static_cast<double>(state.iterations());
}
BENCHMARK(BM_ChangeWaitWakeUp)->UseManualTime()->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
