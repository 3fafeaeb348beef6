// Cost of recording with tracing off (bench_trace) and on (bench_trace_on,
// which points TOVANEL_TRACE_DIR at a temporary directory), and the writer's
// throughput.
//
// With tracing on, a tight loop records faster than one writer thread can
// format and write; once 4,096 observations are pending the rest are dropped.
// The `dropped` counter says what share of a run that was.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "trace/src/channel.h"
#include "trace/src/counters.h"
#include "trace/src/trace.h"
#include "trace/src/writer.h"

namespace trace = tovanel::trace;

namespace {

void wait_written() {
  while (trace::counters().pending != 0)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// Reports the share of observations dropped during the run.
class DropCounter {
 public:
  explicit DropCounter(benchmark::State& state)
      : state_(state), start_(trace::counters().dropped) {}
  ~DropCounter() {
    wait_written();
    double recorded = static_cast<double>(state_.iterations());
    double dropped = static_cast<double>(trace::counters().dropped - start_);
    state_.counters["dropped"] = recorded > 0 ? dropped / recorded : 0;
  }

 private:
  benchmark::State& state_;
  std::uint64_t start_;
};

// A span inside an open root: observations travel in batches of 128.
void BM_NestedSpan(benchmark::State& state) {
  DropCounter drops(state);
  trace::Span root("bench.root");
  for (auto _ : state) {
    trace::Span span("bench.span");
    benchmark::DoNotOptimize(span.id());
  }
}
BENCHMARK(BM_NestedSpan);

// A root span: every one is handed to the writer on its own.
void BM_RootSpan(benchmark::State& state) {
  DropCounter drops(state);
  for (auto _ : state) {
    trace::Span span("bench.span");
    benchmark::DoNotOptimize(span.id());
  }
}
BENCHMARK(BM_RootSpan);

void BM_SpanWithIoAndCpuTime(benchmark::State& state) {
  DropCounter drops(state);
  trace::Span root("bench.root");
  for (auto _ : state) {
    trace::Span span("bench.io", {0, 4096}, trace::CpuTime::Measured);
    benchmark::DoNotOptimize(span.id());
  }
}
BENCHMARK(BM_SpanWithIoAndCpuTime);

void BM_NestedMark(benchmark::State& state) {
  DropCounter drops(state);
  trace::Span root("bench.root");
  for (auto _ : state) trace::mark("bench.mark");
}
BENCHMARK(BM_NestedMark);

#ifdef TRACE_BENCH_ON
// Recording and writing end to end without drops: each iteration records
// 4,000 spans (under the pending limit) and waits until all are written.
void BM_RecordAndWrite4000(benchmark::State& state) {
  std::uint64_t dropped = trace::counters().dropped;
  for (auto _ : state) {
    {
      trace::Span root("bench.root");
      for (int i = 0; i < 3999; ++i) trace::Span span("bench.span");
    }
    wait_written();
  }
  state.SetItemsProcessed(state.iterations() * 4000);
  state.counters["dropped"] = static_cast<double>(trace::counters().dropped - dropped);
}
BENCHMARK(BM_RecordAndWrite4000)->UseRealTime();
#endif

// The writer alone: formatting and writing 65,536 queued span observations
// to /dev/null.
void BM_WriterThroughput(benchmark::State& state) {
  constexpr int kBatches = 512;
  int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::atomic<std::uint64_t> pending{0};
  std::atomic<std::uint64_t> dropped{0};
  for (auto _ : state) {
    state.PauseTiming();
    trace::BatchChannel channel(trace::kChannelBatches);
    std::uint64_t id = 0;
    for (int b = 0; b < kBatches; ++b) {
      trace::Batch batch;
      batch.reserve(128);
      for (int i = 0; i < 128; ++i) {
        trace::SpanRecord s;
        s.name = "ui.worker.request";
        s.id = ++id;
        s.parent = id / 2;
        s.start_ns = 1'700'000'000'000'000 + id * 1000;
        s.duration_ns = 1234;
        s.completion_seq = id;
        if (i % 4 == 0) s.io = trace::IoRecord{id * 4096, 4096, 5678};
        batch.emplace_back(s);
      }
      pending += batch.size();
      (void)channel.try_send(batch);
    }
    channel.close();
    state.ResumeTiming();
    auto result = trace::run_writer(fd, 4242, channel, {pending, dropped});
    if (!result) state.SkipWithError(result.error().c_str());
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations() * kBatches * 128);
}
BENCHMARK(BM_WriterThroughput)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
#ifdef TRACE_BENCH_ON
  char dir_template[] = "/tmp/tovanel-trace-bench-XXXXXX";
  const char* dir = ::mkdtemp(dir_template);
  if (dir == nullptr) return 1;
  ::setenv("TOVANEL_TRACE_DIR", dir, 1);
#else
  ::unsetenv("TOVANEL_TRACE_DIR");
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
#ifdef TRACE_BENCH_ON
  wait_written();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
#endif
  return 0;
}
