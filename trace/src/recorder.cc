#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/fatal.h"
#include "trace/src/channel.h"
#include "trace/src/counters.h"
#include "trace/src/observation.h"
#include "trace/src/trace.h"
#include "trace/src/writer.h"

namespace tovanel::trace {

namespace {

constexpr std::uint64_t kMaxPending = 4096;
constexpr std::size_t kBatchObservations = 128;

enum class Status : std::uint8_t { Undecided, Disabled, On };

// Decided once, on first use: off, or on with the channel to the writer.
struct Recorder {
  std::atomic<Status> status{Status::Undecided};
  std::once_flag once;
  // Written before `status` becomes On and never changed afterwards.
  BatchChannel* channel = nullptr;
};

// Each counter has a cache line of its own: every recording thread and the
// writer update them, and sharing a line would make each update contend with
// unrelated ones.
alignas(64) constinit Recorder g_recorder;
alignas(64) constinit std::atomic<std::uint64_t> g_next{1};
alignas(64) constinit std::atomic<std::uint64_t> g_completed{0};
alignas(64) constinit std::atomic<std::uint64_t> g_dropped{0};
alignas(64) constinit std::atomic<std::uint64_t> g_pending{0};

// The thread's batch of admitted observations not yet handed to the writer.
struct ThreadBatch {
  Batch items;
  // Nothing will hand these over any more. They were admitted, so they must
  // leave the pending count; otherwise every thread that ends with a partial
  // batch would shrink the admission window for the rest of the process.
  ~ThreadBatch() {
    if (!items.empty()) {
      g_pending.fetch_sub(items.size());
      g_dropped.fetch_add(items.size());
    }
  }
};

// The id of the thread's innermost open span, 0 when none.
thread_local std::uint64_t t_parent = 0;
thread_local ThreadBatch t_batch;

void write_stderr_line(std::string line) {
  line.push_back('\n');
  // One write, so the line is not interleaved with other output.
  (void)write_all(STDERR_FILENO, line);
}

struct ClockScale {
  std::uint64_t numerator;
  std::uint64_t denominator;
};

const ClockScale& clock_scale() {
  static const ClockScale scale = [] {
    timespec resolution{};
    if (::clock_getres(CLOCK_MONOTONIC, &resolution) != 0) {
      base::fatal("the monotonic clock must be available for tracing");
    }
    // CLOCK_MONOTONIC already counts nanoseconds.
    return ClockScale{1, 1};
  }();
  return scale;
}

std::optional<std::uint64_t> thread_cpu_ns() {
  timespec ts{};
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0 || ts.tv_sec < 0 || ts.tv_nsec < 0) {
    return std::nullopt;
  }
  std::uint64_t ns = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(ts.tv_sec), 1'000'000'000u, &ns) ||
      __builtin_add_overflow(ns, static_cast<std::uint64_t>(ts.tv_nsec), &ns)) {
    return std::nullopt;
  }
  return ns;
}

struct WriterJob {
  int fd;
  std::uint64_t pid;
  BatchChannel* channel;
};

void* writer_main(void* arg) {
  std::unique_ptr<WriterJob> job(static_cast<WriterJob*>(arg));
  ::pthread_setname_np(::pthread_self(), "tovanel-trace");
  auto written = run_writer(job->fd, job->pid, *job->channel, {g_pending, g_dropped});
  if (!written) write_stderr_line("Tovanel tracing stopped: " + written.error());
  ::close(job->fd);
  // The channel stays: recording threads keep sending into it (and counting
  // refusals) for the rest of the process.
  return nullptr;
}

void report_unavailable(const std::string& cause) {
  write_stderr_line("Tovanel tracing unavailable: " + cause);
}

void decide() {
  const char* dir = std::getenv("TOVANEL_TRACE_DIR");
  if (dir == nullptr) {
    g_recorder.status.store(Status::Disabled, std::memory_order_release);
    return;
  }
  // An empty value would otherwise put the file at the file system's root.
  if (*dir == '\0') {
    report_unavailable("TOVANEL_TRACE_DIR is empty");
    g_recorder.status.store(Status::Disabled, std::memory_order_release);
    return;
  }
  auto pid = static_cast<std::uint64_t>(::getpid());
  std::string path = dir;
  path += "/trace-";
  path += std::to_string(pid);
  path += ".jsonl";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    report_unavailable(std::strerror(errno));
    g_recorder.status.store(Status::Disabled, std::memory_order_release);
    return;
  }

  auto channel = std::make_unique<BatchChannel>(kChannelBatches);
  auto job = std::make_unique<WriterJob>(WriterJob{fd, pid, channel.get()});
  // The writer runs none of the program's signal handlers.
  sigset_t all{};
  sigset_t previous{};
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_t thread{};
  int err = ::pthread_create(&thread, nullptr, writer_main, job.get());
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (err != 0) {
    report_unavailable(std::strerror(err));
    ::close(fd);
    g_recorder.status.store(Status::Disabled, std::memory_order_release);
    return;
  }
  job.release();  // owned by the writer thread now
  ::pthread_detach(thread);
  // Lives for the rest of the process: recording threads may use it until
  // the very end, so it is never destroyed.
  g_recorder.channel = channel.release();
  g_recorder.status.store(Status::On, std::memory_order_release);
}

BatchChannel* start_recorder() {
  std::call_once(g_recorder.once, decide);
  return g_recorder.status.load(std::memory_order_acquire) == Status::On ? g_recorder.channel
                                                                         : nullptr;
}

// The channel when tracing is on, nullptr when off. After the first call this
// is one load of the set-once state.
inline BatchChannel* recorder() noexcept {
  Status status = g_recorder.status.load(std::memory_order_acquire);
  if (status == Status::On) return g_recorder.channel;
  if (status == Status::Disabled) return nullptr;
  return start_recorder();
}

enum class Flush : std::uint8_t { WhenFull, Now };

bool admit() {
  std::uint64_t pending = g_pending.load();
  while (pending < kMaxPending) {
    if (g_pending.compare_exchange_weak(pending, pending + 1)) return true;
  }
  return false;
}

void hand_over(BatchChannel& channel, Batch& items) {
  std::size_t count = items.size();
  if (channel.try_send(items) != SendResult::Sent) {
    g_pending.fetch_sub(count);
    g_dropped.fetch_add(count);
  }
  items.clear();
}

void submit(BatchChannel& channel, Observation observation, Flush flush) {
  Batch& items = t_batch.items;
  if (admit()) {
    if (items.capacity() < kBatchObservations) items.reserve(kBatchObservations);
    items.push_back(std::move(observation));
  } else {
    g_dropped.fetch_add(1);
  }
  // A refused root end still hands over what the thread holds, so its
  // children are not kept back until some later root ends.
  if (!items.empty() && (items.size() >= kBatchObservations || flush == Flush::Now)) {
    hand_over(channel, items);
  }
}

using detail::SpanState;
using detail::SpanStatus;

enum class Nesting : std::uint8_t { Thread, Detached };

void open_span(SpanState& s, Name name, Nesting nesting) {
  s.name = name.text();
  s.id = g_next.fetch_add(1);
  if (nesting == Nesting::Thread) {
    s.parent = t_parent;
    t_parent = s.id;
  }
  s.start_ns = now_ns();
  s.status = SpanStatus::Open;
}

void end_span(SpanState& s, Nesting nesting) {
  if (s.status == SpanStatus::Inert) return;
  std::uint64_t end_ns = now_ns();
  SpanStatus status = s.status;
  s.status = SpanStatus::Inert;

  std::optional<IoRecord> io;
  if (status == SpanStatus::OpenWithIo) {
    io = IoRecord{s.io_offset, s.io_bytes, std::nullopt};
    if (nesting == Nesting::Thread && s.cpu == CpuTime::Measured) {
      std::optional<std::uint64_t> cpu_now = thread_cpu_ns();
      if (cpu_now && *cpu_now >= s.cpu_start_ns) io->cpu_ns = *cpu_now - s.cpu_start_ns;
    }
  }
  if (nesting == Nesting::Thread) t_parent = s.parent;

  std::uint64_t completion_seq = g_completed.fetch_add(1) + 1;
  std::uint64_t dropped = g_dropped.load();
  BatchChannel* channel = recorder();
  if (channel == nullptr) return;

  SpanRecord record;
  record.io = io;
  record.name = s.name;
  record.id = s.id;
  record.parent = s.parent;
  record.start_ns = s.start_ns;
  record.duration_ns = end_ns >= s.start_ns ? end_ns - s.start_ns : 0;
  record.dropped = dropped;
  record.completion_seq = completion_seq;
  submit(*channel, record, s.parent == 0 ? Flush::Now : Flush::WhenFull);
}

void set_span_io(SpanState& s, IoExtent io) {
  if (s.status == SpanStatus::Inert) return;
  if (s.status == SpanStatus::Open) {
    s.status = SpanStatus::OpenWithIo;
    s.cpu = CpuTime::NotMeasured;
  }
  s.io_offset = io.offset;
  s.io_bytes = io.bytes;
}

void record_mark(BatchChannel& channel, Name name, std::uint64_t related_span,
                 std::uint64_t source_ns) {
  SpanRecord record;
  record.name = name.text();
  record.id = g_next.fetch_add(1);
  record.parent = t_parent;
  record.related_span = related_span;
  record.source_ns = source_ns;
  record.start_ns = now_ns();
  std::uint64_t end_ns = now_ns();
  record.duration_ns = end_ns >= record.start_ns ? end_ns - record.start_ns : 0;
  record.completion_seq = g_completed.fetch_add(1) + 1;
  record.dropped = g_dropped.load();
  Flush flush = record.parent == 0 ? Flush::Now : Flush::WhenFull;
  submit(channel, record, flush);
}

}  // namespace

std::uint64_t now_ns() noexcept {
  const ClockScale& scale = clock_scale();
  timespec ts{};
  if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
    base::fatal("the monotonic clock must be readable");
  unsigned __int128 ticks = static_cast<unsigned __int128>(ts.tv_sec) * 1'000'000'000u +
                            static_cast<unsigned __int128>(ts.tv_nsec);
  if (scale.numerator == scale.denominator) return static_cast<std::uint64_t>(ticks);
  return static_cast<std::uint64_t>(ticks * scale.numerator / scale.denominator);
}

Span::Span(Name name) noexcept {
  if (recorder() == nullptr) return;
  open_span(state_, name, Nesting::Thread);
}

Span::Span(Name name, IoExtent io, CpuTime cpu) noexcept {
  if (recorder() == nullptr) return;
  open_span(state_, name, Nesting::Thread);
  state_.status = SpanStatus::OpenWithIo;
  state_.io_offset = io.offset;
  state_.io_bytes = io.bytes;
  if (cpu == CpuTime::Measured) {
    if (std::optional<std::uint64_t> start = thread_cpu_ns()) {
      state_.cpu = CpuTime::Measured;
      state_.cpu_start_ns = *start;
    }
  }
}

void Span::end() noexcept {
  end_span(state_, Nesting::Thread);
}

void Span::set_io(IoExtent io) noexcept {
  set_span_io(state_, io);
}

Interval::Interval(Name name) noexcept {
  if (recorder() == nullptr) return;
  open_span(state_, name, Nesting::Detached);
}

Interval::Interval(Name name, IoExtent io) noexcept : Interval(name) {
  set_span_io(state_, io);
}

Interval& Interval::operator=(Interval&& other) noexcept {
  if (this != &other) {
    end();
    state_ = other.state_;
    other.state_.status = SpanStatus::Inert;
  }
  return *this;
}

void Interval::end() noexcept {
  end_span(state_, Nesting::Detached);
}

void Interval::set_io(IoExtent io) noexcept {
  set_span_io(state_, io);
}

void mark(Name name) noexcept {
  if (BatchChannel* channel = recorder()) record_mark(*channel, name, 0, 0);
}

void mark_related(Name name, std::uint64_t related_span) noexcept {
  if (BatchChannel* channel = recorder()) record_mark(*channel, name, related_span, 0);
}

bool mark_related_at(Name name, std::uint64_t related_span, std::uint64_t source_ns) noexcept {
  BatchChannel* channel = recorder();
  if (channel == nullptr) return true;
  if (source_ns == 0 || source_ns > now_ns()) return false;
  record_mark(*channel, name, related_span, source_ns);
  return true;
}

void checkpoint(Name name) noexcept {
  BatchChannel* channel = recorder();
  if (channel == nullptr) return;
  CheckpointRecord record;
  record.name = name.text();
  record.completed_through = g_completed.load();
  record.issued_through = g_next.load() - 1;
  record.dropped = g_dropped.load();
  record.timestamp_ns = now_ns();
  submit(*channel, record, Flush::Now);
}

Layout layout() noexcept {
  static const Layout value = [] {
    const char* text = std::getenv("TOVANEL_TRACE_LAYOUT");
    if (text == nullptr) return Layout::Off;
    if (std::strcmp(text, "1") == 0) return Layout::On;
    base::fatal("TOVANEL_TRACE_LAYOUT must be 1 when provided");
  }();
  return value;
}

Counters counters() noexcept {
  return Counters{g_next.load(), g_completed.load(), g_dropped.load(), g_pending.load()};
}

}  // namespace tovanel::trace
