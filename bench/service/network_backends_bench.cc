// The network's two backends side by side, in one run: an embedded SQLite
// directory and a PostgreSQL database in a throw-away cluster of this run's
// own (durable settings, Unix socket). For each:
//
// - commit_to_waiter: from one profile's service committing a change (a
//   display name) to another profile's change wait answering; p50 and p99.
// - shared_todo_inputs: two services adding Shared TODO tasks to one shared
//   session at once; inputs per second, and how many tasks were lost.
// - local_protocol_during_import: `local-protocol` round trips to one
//   service while another creates a session from a 96 MiB bundle (imported
//   and shared to the network); p50, p99 and the slowest.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json/codec.h"
#include "node/ipc/change_wait.h"
#include "node/ipc/transport.h"
#include "package/bundle_writer.h"
#include "running_service.h"
#include "service/operations/session_operations.h"
#include "tests/service/view_texts.h"
#include "tests/support/postgres_cluster.h"

namespace {

using namespace tovanel;
using Clock = std::chrono::steady_clock;

// The value goes to each benchmark through Arg and comes back as state.range(0), so any other
// value is treated as PostgreSQL by fresh_network.
enum Backend : int { kSqlite = 0, kPostgres = 1 };

// A fresh network for one benchmark.
std::string fresh_network(int backend, const std::filesystem::path& dir) {
  // SQLite needs no server: the network is a directory named n inside the caller's directory.
  if (backend == kSqlite) return (dir / "n").string();
  // One cluster for the whole process, started on the first PostgreSQL request by this static's
  // initializer and kept until exit.
  static std::unique_ptr<testing::PostgresCluster> cluster = [] {
    auto started = testing::PostgresCluster::start({.durable = true});
    if (!started) {
      std::fprintf(stderr, "no PostgreSQL cluster: %s\n", started.error().c_str());
      std::abort();
    }
    return std::move(*started);
  }();
  // A new database for every call, so no benchmark sees another's data.
  auto uri = cluster->create_database();
  if (!uri) std::abort();
  return *uri;
}

// Takes the request as JSON text, decodes it, calls the service and returns the reply re-encoded
// as JSON text. A failure comes back as a string starting with "error" rather than aborting;
// BM_SharedTodoInputs counts failures by that prefix.
std::string call(const std::filesystem::path& profile, const std::string& request) {
  auto decoded = node::decode_request(request);
  if (!decoded) return "error: undecodable request " + request;
  auto reply = node::ipc::call(profile, *decoded);
  if (!reply) return "error: " + reply.error().message();
  return json::encode(reply->root());
}

// Returns a top-level member of the reply: a string without quotes, any other value as its JSON
// encoding, and an empty string when parsing fails or the member is absent.
std::string member(const std::string& reply, const char* name) {
  auto doc = json::Document::parse(reply);
  if (!doc) return {};
  const json::Value* v = doc->root().find(name);
  if (v == nullptr) return {};
  return v->is_string() ? std::string(v->string()) : json::encode(*v);
}

// The vector is taken by value so that sorting leaves the caller's samples alone. The index is
// p*(n-1) rounded: for 200 samples, 0.99 gives 197.01+0.5, so index 197, and 0.50 gives 100. Empty
// input gives 0.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

// Members are built in declaration order, so dir exists before network uses dir.path() in the
// constructor, and both services are stopped before dir is removed.
struct Pair {
  explicit Pair(int backend) : network(fresh_network(backend, dir.path())) {}
  bench::BenchDir dir;
  std::string network;
  // Both services share one network but each has its own profile and log, which sign_in reads.
  bench::RunningService a{dir.path() / "a", network, dir.path() / "a.log"};
  bench::RunningService b{dir.path() / "b", network, dir.path() / "b.log"};
};

// The service writes the sign-in code to its log, which is standard error appended to the file;
// the first eight-digit code found there is sent back. Any failure aborts the run.
void sign_in(const std::filesystem::path& profile, const std::filesystem::path& log) {
  if (!node::ipc::call(profile, node::RequestCode{"bench@example.com"})) std::abort();
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  std::smatch m;
  const std::string s = text.str();
  if (!std::regex_search(s, m, std::regex("sign-in code for bench@example.com: ([0-9]{8})"))) {
    std::abort();
  }
  if (!node::ipc::call(profile, node::SignIn{m[1]})) std::abort();
}

// Registered with Iterations(1), so the body runs once and the inner loop supplies 200 samples.
void BM_CommitToWaiter(benchmark::State& state) {
  Pair p(static_cast<int>(state.range(0)));
  sign_in(p.a.profile(), p.dir.path() / "a.log");
  sign_in(p.b.profile(), p.dir.path() / "b.log");
  std::vector<double> ms;
  std::vector<double> ack_ms;
  int n = 0;
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) {
      // The current token, from a wait with no token, so the wait connected below wakes only on a
      // later change.
      auto now = node::ipc::call(p.b.profile(), node::WaitChanges{std::nullopt});
      auto token = json::from_json<node::ChangeToken>(json::encode(now->root()));
      auto wait = node::ipc::ChangeWait::connect(p.b.profile(), *token);
      if (!wait) {
        state.SkipWithError(wait.error().message().c_str());
        return;
      }
      Clock::time_point woke;
      // The waiter blocks in receive; woke is written here and read only after join.
      std::thread thread([&] {
        auto r = std::move(*wait).receive();
        woke = Clock::now();
        benchmark::DoNotOptimize(r);
      });
      // Gives the waiter time to block in receive before the write goes out.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const auto sent = Clock::now();
      auto reply =
          node::ipc::call(p.a.profile(), node::SetDisplayName{"Bench " + std::to_string(++n)});
      ack_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
      thread.join();
      if (!reply) state.SkipWithError("set-display-name failed");
      // From sending the write to the waiter waking, so the writer's own round trip is included.
      ms.push_back(std::chrono::duration<double, std::milli>(woke - sent).count());
    }
  }
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p99_ms"] = percentile(ms, 0.99);
  // The writer's own round trip (its durable commits), part of the above.
  state.counters["commit_p50_ms"] = percentile(ack_ms, 0.50);
}

// Profile a's own Shared TODO session, joined by profile b; its identifier.
std::string shared_todo(const Pair& p) {
  // Joins the example invitation to resolve a build, creates a volume as the session's root,
  // creates a build session and starts a run that yields an invitation; profile b then joins and
  // starts the same run. If any step fails, member returns empty, so the identifier comes back
  // empty or wrong.
  const std::string joined = call(p.a.profile(), R"({"op":"join","invitation":"session:)" +
                                                     std::string(service::kExampleCode) + R"("})");
  const std::string build = member(joined, "resolved_build_id");
  const std::string root =
      member(call(p.a.profile(), R"({"op":"create-volume","name":"Team"})"), "id");
  const std::string id = member(call(p.a.profile(), R"({"op":"create-build-session","build":")" +
                                                        build + R"(","root":")" + root + R"("})"),
                                "id");
  const std::string link =
      member(call(p.a.profile(), R"({"op":"start-run","session":")" + id + R"("})"), "invitation");
  call(p.b.profile(), R"({"op":"join","invitation":")" + link + R"("})");
  call(p.b.profile(), R"({"op":"start-run","session":")" + id + R"("})");
  return id;
}

// Text as a JSON array of byte values: "a7" becomes "[97,55," and the last comma is replaced,
// giving [97,55].
std::string bytes_json(const std::string& text) {
  std::string out = "[";
  for (unsigned char c : text) out += std::to_string(c) + ",";
  out.back() = ']';
  return out;
}

void BM_SharedTodoInputs(benchmark::State& state) {
  Pair p(static_cast<int>(state.range(0)));
  const std::string id = shared_todo(p);
  // A 64-character identifier is taken as the sign that shared_todo succeeded.
  if (id.size() != 64) {
    state.SkipWithError("no shared session");
    return;
  }
  // The list holds 200 tasks: 100 from each service.
  constexpr int kEach = 100;
  // Atomic because both writer threads count failures.
  std::atomic<int> failed{0};
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::vector<std::thread> writers;
    // One writer thread per profile, each adding kEach tasks at the same time as the other.
    for (const auto* profile : {&p.a.profile(), &p.b.profile()}) {
      writers.emplace_back([&, profile] {
        // The profile decides the prefix, so the 200 task texts a0 to a99 and b0 to b99 are all
        // distinct.
        const char tag = profile == &p.a.profile() ? 'a' : 'b';
        for (int i = 0; i < kEach; ++i) {
          const std::string reply = call(
              *profile, R"({"op":"input","session":")" + id + R"(","kind":3,"target":1,"data":)" +
                            bytes_json(std::string(1, tag) + std::to_string(i)) + "}");
          if (reply.starts_with("error")) ++failed;
        }
      });
    }
    for (auto& t : writers) t.join();
    // From start until both writers have joined; with a single iteration this is the one timed
    // pass.
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  // Read from profile b after both writers finish; each Checkbox in the frame counts as one kept
  // task.
  const std::string frame = call(p.b.profile(), R"({"op":"frame","session":")" + id + R"("})");
  int kept = 0;
  for (const auto& item : service::testing::view_items(frame)) {
    if (item.kind == service::testing::ViewItem::Kind::Checkbox) ++kept;
  }
  state.counters["inputs_per_s"] = 2 * kEach / seconds;
  state.counters["failed"] = failed.load();
  // Tasks neither rejected nor shown: with 3 failures and 195 checkboxes, 200-3-195 gives 2 lost.
  state.counters["lost"] = 2 * kEach - failed.load() - kept;
}

void BM_LocalProtocolDuringImport(benchmark::State& state) {
  Pair p(static_cast<int>(state.range(0)));
  const auto bundle = p.dir.path() / "big.tnapp";
  {
    // 96 MiB, 96<<20 = 100,663,296 bytes; the block ends the payload's scope once the bundle is
    // written.
    std::vector<std::uint8_t> payload(std::size_t{96} << 20);
    std::uint32_t x = 1;
    for (auto& byte : payload) {
      // A 32-bit linear congruential step that wraps modulo 2^32; each byte takes the top 8 bits,
      // so the bundle is the same on every run.
      x = x * 1664525u + 1013904223u;
      byte = static_cast<std::uint8_t>(x >> 24);
    }
    if (!package::BundleWriter("Big").payload(std::move(payload)).write_file(bundle.string())) {
      state.SkipWithError("cannot write the bundle");
      return;
    }
  }
  const std::string root =
      member(call(p.a.profile(), R"({"op":"create-volume","name":"Big"})"), "id");
  std::vector<double> ms;
  std::string created;
  for (auto _ : state) {
    // Set by the importer thread when create-session returns; the sampling loop polls it.
    std::atomic<bool> done{false};
    std::thread importer([&] {
      created = call(p.a.profile(), R"({"op":"create-session","bundle":")" + bundle.string() +
                                        R"(","root":")" + root + R"("})");
      done = true;
    });
    // Samples roughly every 5 ms while the import runs, so the sample count follows the import's
    // duration; if the import ends before the first check, no sample is taken.
    while (!done) {
      const auto sent = Clock::now();
      auto reply = node::ipc::call(p.b.profile(), node::LocalProtocol{});
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
      if (!reply) state.SkipWithError("local-protocol failed");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    importer.join();
  }
  // Checked after the loop; the importer's reply text becomes the error message.
  if (member(created, "id").size() != 64) state.SkipWithError(created.c_str());
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p99_ms"] = percentile(ms, 0.99);
  // The empty case is handled here because max_element on an empty range would yield end.
  state.counters["max_ms"] = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
  state.counters["samples"] = static_cast<double>(ms.size());
}

}  // namespace

// Each measure once per backend, named after it, so the two lines of one
// measure stand side by side.
int main(int argc, char** argv) {
  using Measure = void (*)(benchmark::State&);
  const std::pair<const char*, Measure> measures[] = {
      {"CommitToWaiter", &BM_CommitToWaiter},
      {"SharedTodoInputs", &BM_SharedTodoInputs},
      {"LocalProtocolDuringImport", &BM_LocalProtocolDuringImport},
  };
  for (const auto& [name, measure] : measures) {
    // Every measure runs once for each backend, named as in CommitToWaiter/sqlite, with the
    // backend passed as state.range(0).
    for (const auto& [backend, label] : {std::pair{kSqlite, "sqlite"}, {kPostgres, "postgresql"}}) {
      // Iterations(1) because each body gathers its own samples; real time covers the service
      // processes and threads, not only this thread.
      benchmark::RegisterBenchmark((std::string(name) + "/" + label).c_str(), measure)
          ->Arg(backend)
          ->Iterations(1)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
