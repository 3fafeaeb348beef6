// One tools/call of "status" through tovanel-mcp beside the bare round trip
// to the same running service (connect, one frame each way, close), one at a
// time as an agent calls, in the same run.
//
// The server and a service are copied into an installation directory of
// their own; the server's first call launches the service, which then
// serves both kinds of exchange. Per service it prints the wall time of each
// kind, their ratio (paired: the two alternate in one loop, so that both see
// the same load on a shared machine) and the server's own CPU time per call
// (user + system, from the scheduler's nanosecond count), then the medians
// against their targets: a call at most 1.3x the bare round trip, at most
// 30 us of the server's CPU per call. Beside them, two floors on the
// machine at hand, whose kernel takes most of every figure: the CPU time the
// bare round trip costs its caller, and the CPU per call of a bare relay
// (this program's "--relay" mode: a line in, the round trip, a line out, no
// checks and no JSON), which is the least any tool server could spend, and
// the relay's call over the bare round trip, the least any such server's
// ratio could be.
//
// Services: the fake service of the service client tests (the smallest
// possible reply, so the strictest ratio) and, when built, the development
// tovanel-service. TOVANEL_BENCH_MCP names another tovanel-mcp to measure
// (an earlier build, say) instead of the one built beside this benchmark.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "bench_mcp_call: %s\n", why.c_str());
  std::abort();
}

// The "status" request as one frame: its length, then the payload.
const std::string kStatusFrame = std::string("\x0f\x00\x00\x00", 4) + R"({"op":"status"})";

// CPU time (user + system) of every thread of `pid` so far, in nanoseconds.
double cpu_ns(pid_t pid) {
  double total = 0;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream in(task.path() / "schedstat");
    double ns = 0;
    in >> ns;
    total += ns;
  }
  return total;
}

// The least a tool server can do per call, run as a child of this
// benchmark ("--relay <socket>"): it reads a line from standard input,
// makes the bare round trip and writes a line with the reply, with no
// checks and no JSON. Its CPU per call is the floor for tovanel-mcp on the
// machine at hand.
int relay(const char* socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(socket_path) >= sizeof(address.sun_path)) return 2;
  std::strcpy(address.sun_path, socket_path);
  std::string reply;
  char line[4096];
  for (;;) {
    ssize_t got = ::read(STDIN_FILENO, line, sizeof(line));
    if (got <= 0) return 0;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::send(fd, kStatusFrame.data(), kStatusFrame.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(kStatusFrame.size())) {
      return 1;
    }
    char head[4096];
    ssize_t n = ::recv(fd, head, sizeof(head), 0);
    ::close(fd);
    if (n < 4) return 1;
    reply.assign(head + 4, static_cast<std::size_t>(n - 4));
    reply.push_back('\n');
    if (::write(STDOUT_FILENO, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) {
      return 1;
    }
  }
}

// A child process driven over pipes, one line in and one line out per
// call.
class LineChild {
 public:
  LineChild(const std::string& program, std::vector<std::string> args, char* const* env) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) give_up("no pipes");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), env) != 0) {
      give_up("cannot start " + program);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }

  ~LineChild() {
    ::close(to_);
    ::waitpid(pid_, nullptr, 0);
    ::close(from_);
  }

  LineChild(const LineChild&) = delete;
  LineChild& operator=(const LineChild&) = delete;

  // Writes `line` (ending in a newline) and returns the next line read.
  std::string call(const std::string& line) {
    if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      give_up("the child stopped reading");
    }
    for (;;) {
      if (auto end = pending_.find('\n'); end != std::string::npos) {
        std::string got = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return got;
      }
      char buffer[65536];
      ssize_t n = ::read(from_, buffer, sizeof(buffer));
      if (n <= 0) give_up("the child ended");
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string pending_;
};

// tovanel-mcp from an installation directory with `service` beside it,
// driven over pipes; its first call launches the service.
class Installation {
 public:
  Installation(const fs::path& server, const fs::path& service) {
    std::string pattern = "/tmp/tvc-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) give_up("no temporary directory");
    root_ = pattern;
    profile_ = root_ / "p";
    fs::create_directories(root_ / "bin");
    fs::create_directories(profile_);
    fs::copy_file(server, root_ / "bin" / "tovanel-mcp");
    fs::copy_file(service, root_ / "bin" / "tovanel-service");

    std::vector<std::string> storage;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      if (entry.starts_with("TOVANEL_PROFILE=") || entry.starts_with("TOVANEL_NETWORK=") ||
          entry.starts_with("TOVANEL_TRACE_DIR=")) {
        continue;
      }
      storage.emplace_back(entry);
    }
    storage.push_back("TOVANEL_PROFILE=" + profile_.string());
    storage.push_back("TOVANEL_NETWORK=" + (root_ / "network").string());
    storage.push_back("FAKE_SERVICE_LIFETIME_S=3600");
    std::vector<char*> env;
    for (auto& s : storage) env.push_back(s.data());
    env.push_back(nullptr);
    mcp_.emplace((root_ / "bin" / "tovanel-mcp").string(), std::vector<std::string>{}, env.data());

    const std::string socket = (profile_ / "service.sock").string();
    address_.sun_family = AF_UNIX;
    if (socket.size() >= sizeof(address_.sun_path)) give_up("socket path too long");
    std::memcpy(address_.sun_path, socket.c_str(), socket.size() + 1);

    // The launch is not what is measured.
    const std::string reply = tool_call();
    if (reply.find("\"isError\"") != std::string::npos ||
        reply.find("\"content\"") == std::string::npos) {
      give_up("the first call failed: " + reply);
    }
    if (!bare_round_trip()) give_up("the bare round trip failed");
    relay_.emplace("/proc/self/exe", std::vector<std::string>{"--relay", socket}, env.data());
    if (relay_call().find("status") == std::string::npos) give_up("the relay failed");
  }

  ~Installation() {
    // The service outlives the server; its pid is the socket's peer.
    pid_t service = service_pid();
    relay_.reset();
    mcp_.reset();
    if (service > 0) {
      int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, service, 0u));
      ::kill(service, SIGTERM);
      if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        ::poll(&p, 1, 5000);
        ::close(pidfd);
      }
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // Connect, one "status" frame each way, close.
  bool bare_round_trip() const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok = fd >= 0 &&
              ::connect(fd, reinterpret_cast<const sockaddr*>(&address_), sizeof(address_)) == 0 &&
              ::send(fd, kStatusFrame.data(), kStatusFrame.size(), MSG_NOSIGNAL) ==
                  static_cast<ssize_t>(kStatusFrame.size());
    char head[4];
    ok = ok && ::recv(fd, head, 4, MSG_WAITALL) == 4;
    std::uint32_t n = 0;
    std::memcpy(&n, head, 4);
    reply_.resize(n);
    ok = ok && n <= 1024 * 1024 &&
         ::recv(fd, reply_.data(), n, MSG_WAITALL) == static_cast<ssize_t>(n);
    if (fd >= 0) ::close(fd);
    return ok;
  }

  // One tools/call of "status"; returns the reply line.
  std::string tool_call() {
    static const std::string line =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"tovanel","arguments":{"op":"status"}}})"
        "\n";
    return mcp_->call(line);
  }

  // The same call through the bare relay; returns its reply line.
  std::string relay_call() { return relay_->call("status\n"); }

  [[nodiscard]] pid_t mcp() const { return mcp_->pid(); }
  [[nodiscard]] pid_t relay() const { return relay_->pid(); }

 private:
  pid_t service_pid() const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ucred peer{};
    socklen_t length = sizeof(peer);
    bool ok = fd >= 0 &&
              ::connect(fd, reinterpret_cast<const sockaddr*>(&address_), sizeof(address_)) == 0 &&
              ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0;
    if (fd >= 0) ::close(fd);
    return ok ? peer.pid : -1;
  }

  fs::path root_;
  fs::path profile_;
  sockaddr_un address_{};
  std::optional<LineChild> mcp_;
  std::optional<LineChild> relay_;
  mutable std::string reply_;
};

struct Service {
  const char* name;
  const char* path;
};

const Service kServices[] = {
    {"fake", TOVANEL_FAKE_SERVICE},
#ifdef TOVANEL_SERVICE_BINARY
    {"service", TOVANEL_SERVICE_BINARY},
#endif
};

Installation& installation(std::size_t service) {
  static std::map<std::size_t, std::unique_ptr<Installation>> all;
  auto& slot = all[service];
  if (!slot) {
    const char* other = std::getenv("TOVANEL_BENCH_MCP");
    slot = std::make_unique<Installation>(other != nullptr ? other : TOVANEL_MCP_PROGRAM,
                                          kServices[service].path);
  }
  return *slot;
}

struct Figures {
  std::vector<double> ratios;
  std::vector<double> cpu_us;
  std::vector<double> bare_cpu_us;
  std::vector<double> relay_cpu_us;
  std::vector<double> relay_ratios;
};

// CPU time of the calling thread so far, in nanoseconds.
double thread_cpu_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}
std::map<std::string, Figures>& figures() {
  static std::map<std::string, Figures> all;
  return all;
}

void BM_BareRoundTrip(benchmark::State& state) {
  const Installation& w = installation(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(kServices[state.range(0)].name);
  for (auto _ : state) {
    if (!w.bare_round_trip()) state.SkipWithError("bare round trip failed");
  }
}

void BM_ToolCall(benchmark::State& state) {
  Installation& w = installation(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(kServices[state.range(0)].name);
  const double cpu_before = cpu_ns(w.mcp());
  for (auto _ : state) benchmark::DoNotOptimize(w.tool_call());
  state.counters["mcp_cpu_us"] =
      (cpu_ns(w.mcp()) - cpu_before) / 1000.0 / static_cast<double>(state.iterations());
}

// The bare round trip and the tool call alternately in one loop, timed
// separately; the medians printed at the end are taken from here.
void BM_PairedToolCallOverBare(benchmark::State& state) {
  Installation& w = installation(static_cast<std::size_t>(state.range(0)));
  const char* name = kServices[state.range(0)].name;
  state.SetLabel(name);
  Clock::duration bare{};
  Clock::duration call{};
  Clock::duration relayed{};
  double bare_cpu_ns = 0;
  const double cpu_before = cpu_ns(w.mcp());
  const double relay_cpu_before = cpu_ns(w.relay());
  for (auto _ : state) {
    auto t0 = Clock::now();
    const double bare_cpu_before = thread_cpu_ns();
    if (!w.bare_round_trip()) state.SkipWithError("bare round trip failed");
    bare_cpu_ns += thread_cpu_ns() - bare_cpu_before;
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(w.tool_call());
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(w.relay_call());
    auto t3 = Clock::now();
    bare += t1 - t0;
    call += t2 - t1;
    relayed += t3 - t2;
  }
  const double n = static_cast<double>(state.iterations());
  const double cpu_us = (cpu_ns(w.mcp()) - cpu_before) / 1000.0 / n;
  const double relay_cpu_us = (cpu_ns(w.relay()) - relay_cpu_before) / 1000.0 / n;
  const double bare_us = std::chrono::duration<double, std::micro>(bare).count() / n;
  const double call_us = std::chrono::duration<double, std::micro>(call).count() / n;
  const double relay_us = std::chrono::duration<double, std::micro>(relayed).count() / n;
  state.counters["bare_us"] = bare_us;
  state.counters["call_us"] = call_us;
  state.counters["ratio"] = call_us / bare_us;
  state.counters["mcp_cpu_us"] = cpu_us;
  state.counters["bare_cpu_us"] = bare_cpu_ns / 1000.0 / n;
  state.counters["relay_cpu_us"] = relay_cpu_us;
  state.counters["relay_us"] = relay_us;
  figures()[name].ratios.push_back(call_us / bare_us);
  figures()[name].cpu_us.push_back(cpu_us);
  figures()[name].bare_cpu_us.push_back(bare_cpu_ns / 1000.0 / n);
  figures()[name].relay_cpu_us.push_back(relay_cpu_us);
  figures()[name].relay_ratios.push_back(relay_us / bare_us);
}

void register_all() {
  for (std::size_t i = 0; i < std::size(kServices); ++i) {
    const auto arg = static_cast<std::int64_t>(i);
    benchmark::RegisterBenchmark("BM_BareRoundTrip", BM_BareRoundTrip)
        ->Arg(arg)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("BM_ToolCall", BM_ToolCall)
        ->Arg(arg)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("BM_PairedToolCallOverBare", BM_PairedToolCallOverBare)
        ->Arg(arg)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(5000)
        ->Repetitions(5);
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--relay") return relay(argv[2]);
  ::signal(SIGPIPE, SIG_IGN);
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n");
  for (const auto& [name, f] : figures()) {
    if (f.ratios.empty()) continue;
    const double ratio = median(f.ratios);
    const double cpu = median(f.cpu_us);
    std::printf(
        "%s: tools/call / bare round trip, paired, median of %zu: %.2fx (target at most 1.3x: "
        "%s)\n",
        name.c_str(), f.ratios.size(), ratio, ratio <= 1.3 ? "met" : "MISSED");
    std::printf("%s: tovanel-mcp CPU per call, median: %.1f us (target at most 30 us: %s)\n",
                name.c_str(), cpu, cpu <= 30.0 ? "met" : "MISSED");
    // What the bare round trip costs its caller here: the same connect,
    // exchange and close, and the same waits for the service, on this
    // machine's kernel.
    std::printf("%s: the bare round trip's own CPU per call, median: %.1f us\n", name.c_str(),
                median(f.bare_cpu_us));
    std::printf(
        "%s: a bare relay's CPU per call (a line in, the round trip, a line out), "
        "median: %.1f us; tovanel-mcp over it: %.2fx\n",
        name.c_str(), median(f.relay_cpu_us), cpu / median(f.relay_cpu_us));
    // The same relay's call against the bare round trip: the least any
    // ratio can be for a tool server behind two pipes on this machine.
    std::printf("%s: a bare relay's call / bare round trip, median: %.2fx\n", name.c_str(),
                median(f.relay_ratios));
  }
  return 0;
}
