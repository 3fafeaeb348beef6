// The cost of one service call beside the physical floor of the same
// exchange, both against the same fake service in the same run: the floor
// connects a Unix socket, writes one small frame, reads one small frame and
// closes; ipc::call adds the peer check, time limits, request encoding and
// reply decoding. Also the time ensure takes to launch a service that
// becomes ready at once. Prints the call/floor ratio at the end,
// from a loop that alternates the two so that both see the same load.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "node/ipc/transport.h"
#include "node/service_start.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tovanel::node;

struct Workspace {
  fs::path root;
  fs::path profile;
  fs::path service;
  pid_t fake = -1;

  Workspace() {
    std::string pattern = "/tmp/tvb-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    profile = root / "p";
    service = root / "bin" / "tovanel-service";
    fs::create_directories(profile);
    fs::create_directories(service.parent_path());
    fs::copy_file(TOVANEL_FAKE_SERVICE_A, service);
    ::setenv("FAKE_SERVICE_LIFETIME_S", "3600", 1);
    auto ensured = service_start::ensure(profile, service);
    if (!ensured.outcome || !ensured.launched) {
      std::fprintf(stderr, "cannot start the fake service\n");
      std::abort();
    }
    fake = ensured.launched->pid();
  }
  ~Workspace() {
    ::kill(fake, SIGKILL);
    ::waitpid(fake, nullptr, 0);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

std::vector<double>& paired() {
  static std::vector<double> ratios;
  return ratios;
}

bool exchange_raw(const sockaddr_un& address) {
  static const std::string frame = std::string("\x0f\x00\x00\x00", 4) + R"({"op":"status"})";
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool ok =
      fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
      ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
  char head[4];
  char payload[256];
  ok = ok && ::recv(fd, head, 4, MSG_WAITALL) == 4;
  std::uint32_t n = 0;
  std::memcpy(&n, head, 4);
  ok = ok && n <= sizeof(payload) && ::recv(fd, payload, n, MSG_WAITALL) == static_cast<ssize_t>(n);
  if (fd >= 0) ::close(fd);
  return ok;
}

void BM_Floor(benchmark::State& state) {
  const Workspace& w = workspace();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (w.profile / "service.sock").string();
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  for (auto _ : state) {
    if (!exchange_raw(address)) state.SkipWithError("raw exchange failed");
  }
}
BENCHMARK(BM_Floor)->UseRealTime()->Repetitions(5);

void BM_IpcCall(benchmark::State& state) {
  const Workspace& w = workspace();
  const Request request = Status{};
  for (auto _ : state) {
    auto reply = ipc::call(w.profile, request);
    if (!reply) state.SkipWithError(reply.error().message().c_str());
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_IpcCall)->UseRealTime()->Repetitions(5);

// Floor and call alternately in one loop, timed separately, so that both
// see the same load on a shared machine; the ratio printed at the end is
// taken from here.
void BM_PairedCallOverFloor(benchmark::State& state) {
  const Workspace& w = workspace();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (w.profile / "service.sock").string();
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const Request request = Status{};
  using Clock = std::chrono::steady_clock;
  Clock::duration floor{};
  Clock::duration call{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (!exchange_raw(address)) state.SkipWithError("raw exchange failed");
    auto t1 = Clock::now();
    auto reply = ipc::call(w.profile, request);
    auto t2 = Clock::now();
    if (!reply) state.SkipWithError(reply.error().message().c_str());
    floor += t1 - t0;
    call += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  const double floor_ns = std::chrono::duration<double, std::nano>(floor).count() / n;
  const double call_ns = std::chrono::duration<double, std::nano>(call).count() / n;
  state.counters["floor_ns"] = floor_ns;
  state.counters["call_ns"] = call_ns;
  state.counters["ratio"] = call_ns / floor_ns;
  paired().push_back(call_ns / floor_ns);
}
BENCHMARK(BM_PairedCallOverFloor)->UseRealTime()->Iterations(10000)->Repetitions(5);

// Launch of a service that becomes ready at once, into a fresh profile each
// time; stopping it is not timed.
void BM_EnsureLaunch(benchmark::State& state) {
  const Workspace& w = workspace();
  int round = 0;
  for (auto _ : state) {
    const fs::path profile = w.root / ("l" + std::to_string(round++));
    auto ensured = service_start::ensure(profile, w.service);
    state.PauseTiming();
    if (!ensured.outcome || !ensured.launched) {
      state.SkipWithError(ensured.outcome ? "no launch"
                                          : ensured.outcome.error().message().c_str());
    } else {
      ::kill(ensured.launched->pid(), SIGKILL);
      (void)ensured.launched->wait();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EnsureLaunch)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::vector<double>& ratios = paired();
  if (!ratios.empty()) {
    std::sort(ratios.begin(), ratios.end());
    std::printf(
        "\nipc::call / floor, paired, median of %zu repetitions: %.2fx (target at most 1.3x)\n",
        ratios.size(), ratios[ratios.size() / 2]);
  }
  return 0;
}
