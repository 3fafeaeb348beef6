// Helper program for the recorder's process tests: runs one named scenario
// against the process-wide recorder and prints what it observed as
// "key=value" lines. The test starts it with the environment it needs and
// reads the trace file it leaves behind.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "trace/src/counters.h"
#include "trace/src/trace.h"

namespace trace = tovanel::trace;

namespace {

void print(const char* key, std::uint64_t value) {
  std::printf("%s=%llu\n", key, static_cast<unsigned long long>(value));
}

// Waits until everything admitted has been written, so the file is complete
// when the process exits (nothing flushes at exit). Gives up after a generous
// while so that a fault shows as a failed test rather than a hung one.
void wait_written() {
  for (int i = 0; i < 30000; ++i) {
    if (trace::counters().pending == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::printf("timeout=1\n");
}

void shapes() {
  {
    trace::Span outer("test.outer");
    trace::Span inner("test.inner");
    print("outer", outer.id());
    print("inner", inner.id());
  }
  {
    trace::Span after("test.after");
    print("after", after.id());
  }
  {
    trace::Span root("test.root");
    print("root", root.id());
    trace::mark("test.mark");
    trace::mark_related("test.related", root.id());
    std::uint64_t past = trace::now_ns();
    print("at_future",
          trace::mark_related_at("test.future", root.id(), trace::now_ns() + 3'600'000'000'000));
    print("at_zero", trace::mark_related_at("test.zero", root.id(), 0));
    print("at_past", trace::mark_related_at("test.past", root.id(), past));
    print("past", past);

    // Opened under `root` on this thread, ended on another: no parent, and
    // this thread's innermost span stays `root`.
    trace::Interval interval("test.interval");
    print("interval", interval.id());
    std::thread([moved = std::move(interval)]() mutable { moved.end(); }).join();
    trace::Span child("test.child");

    trace::Span io_plain("test.io_plain", {7, 42}, trace::CpuTime::NotMeasured);
    io_plain.end();
    trace::Span io_cpu("test.io_cpu", {1, 2}, trace::CpuTime::Measured);
    io_cpu.set_io({3, 4});
    io_cpu.end();
    trace::Span late_io("test.late_io");
    late_io.set_io({5, 6});
  }
  {
    // Only the span that holds the state ends, once; an interval assigned
    // over ends before it takes the new one.
    trace::Span first("test.moved");
    trace::Span second(std::move(first));
    second.end();
    second.end();
    trace::Interval target("test.replaced");
    target = trace::Interval("test.replacement");
  }
}

void checkpoint() {
  trace::Span a("test.a");
  {
    trace::Span b("test.b");
    trace::Span c("test.c");
  }
  trace::checkpoint("test.checkpoint");
}

// Fills the pending window to exactly 4,096 with observations that stay in
// thread batches (32 threads x 127, plus 32 here), so none can be written
// before the next one is refused.
void drop() {
  constexpr int kThreads = 32;
  std::latch filled(kThreads);
  std::latch release(1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      trace::Span root("test.thread_root");
      for (int i = 0; i < 127; ++i) trace::mark("test.fill");
      filled.count_down();
      release.wait();
    });
  }
  filled.wait();
  {
    trace::Span root("test.main_root");
    for (int i = 0; i < 32; ++i) trace::mark("test.fill");
    print("pending_full", trace::counters().pending);
    trace::mark("test.victim");
    print("dropped_after_victim", trace::counters().dropped);
  }
  release.count_down();
  for (auto& thread : threads) thread.join();
  wait_written();
  trace::mark("test.late");
  wait_written();
  print("dropped_final", trace::counters().dropped);
}

void batch() {
  trace::Span root("test.batch_root");
  for (int i = 0; i < 127; ++i) trace::mark("test.fill");
  print("pending_127", trace::counters().pending);
  trace::mark("test.fill");
  // The 128th observation hands the batch over although the root is open.
  wait_written();
  print("written_with_root_open", 1);

  std::uint64_t named_writer = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "tovanel-trace") ++named_writer;
  }
  print("writer_threads", named_writer);
}

// A thread that ends while holding a partial batch: its observations are
// never written, and must not keep occupying the pending window.
void thread_exit() {
  std::optional<trace::Span> carried;
  std::thread([&] {
    trace::Span root("test.carried_root");
    trace::mark("test.held");
    carried.emplace(std::move(root));
  }).join();
  print("pending_after_exit", trace::counters().pending);
  print("dropped_after_exit", trace::counters().dropped);
  carried.reset();
}

void noop() {
  trace::Span span("test.noop");
  print("span", span.id());
  trace::mark("test.noop_mark");
  trace::checkpoint("test.noop_checkpoint");
  print("at_zero", trace::mark_related_at("test.noop_at", 0, 0));
}

void layout() {
  print("layout", trace::layout() == trace::Layout::On ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string_view name = argv[1];
  if (name == "shapes") {
    shapes();
  } else if (name == "checkpoint") {
    checkpoint();
  } else if (name == "drop") {
    drop();
  } else if (name == "batch") {
    batch();
  } else if (name == "thread_exit") {
    thread_exit();
  } else if (name == "noop") {
    noop();
  } else if (name == "layout") {
    layout();
  } else {
    return 2;
  }
  wait_written();
  std::fflush(stdout);
  return 0;
}
