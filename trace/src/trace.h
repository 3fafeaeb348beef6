// Process-wide trace recorder: named spans, instant marks and checkpoints.
//
// Tracing is on when the environment variable TOVANEL_TRACE_DIR names a
// directory. The recorder starts itself on the first call of any operation
// below: it creates "trace-<pid>.jsonl" in that directory (exclusively, mode
// 0600), writes a header line and then one compact JSON object per ended
// span, mark or checkpoint, from a background thread named "tovanel-trace".
// When the variable is unset, or the file cannot be created ("Tovanel tracing
// unavailable: <cause>" on standard error), tracing stays off for the life of
// the process and every operation costs one load of the set-once state.
//
// Recording never blocks on the writer. At most 4,096 observations may wait
// to be written; beyond that, or when the writer's queue of 4,096 batches is
// full or the writer has stopped, observations are discarded and counted in
// the `dropped` value of later lines. Each thread hands its observations over
// in batches of up to 128, and at the end of every root span (a span opened
// while no other span was open on the thread), every interval and every
// checkpoint. Observations still held by a thread when it ends, or queued when
// the process ends, are not written.
//
// Span ids come from one process-wide counter starting at 1 and are never
// reused; 0 means "no span". Timestamps are CLOCK_MONOTONIC nanoseconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tovanel::trace {

// A span, mark or checkpoint name: static ASCII text of letters, digits, '.'
// and '_' (such as "ipc.call"), checked when the program is compiled. Names go
// into the file as they are, so nothing else may appear in them.
class Name {
 public:
  template <std::size_t N>
  consteval Name(const char (&text)[N])  // NOLINT(google-explicit-constructor)
      : text_(text, N - 1) {
    if (N < 2) throw "a trace name must not be empty";
    for (std::size_t i = 0; i + 1 < N; ++i) {
      char c = text[i];
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '_';
      if (!ok) throw "a trace name holds only letters, digits, '.' and '_'";
    }
  }

  [[nodiscard]] constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// The part of a file or stream a span worked on, written as its `io` member.
struct IoExtent {
  std::uint64_t offset = 0;
  std::uint64_t bytes = 0;
};

// Whether a span with an I/O extent also measures the calling thread's CPU
// time between its start and end (written as `cpu_ns`, else null).
enum class CpuTime : std::uint8_t { NotMeasured, Measured };

// Whether the UI layer's text layout and shaping steps record their spans.
enum class Layout : std::uint8_t { Off, On };

namespace detail {

enum class SpanStatus : std::uint8_t { Inert, Open, OpenWithIo };

// What an open span or interval remembers until it ends.
struct SpanState {
  std::string_view name;
  std::uint64_t id = 0;
  std::uint64_t parent = 0;
  std::uint64_t start_ns = 0;
  std::uint64_t io_offset = 0;
  std::uint64_t io_bytes = 0;
  std::uint64_t cpu_start_ns = 0;
  SpanStatus status = SpanStatus::Inert;
  CpuTime cpu = CpuTime::NotMeasured;
};

}  // namespace detail

// A span on the calling thread. It becomes the thread's innermost open span:
// spans opened or marks recorded on this thread while it is open get its id
// as their `parent`. It ends when destroyed (or at `end()`), at most once,
// and must end on the thread that opened it; spans of one thread end in the
// reverse order of opening. A moved-from span is inert and records nothing.
// While tracing is off every span is inert and has id 0.
class Span {
 public:
  explicit Span(Name name) noexcept;
  // A span that carries an I/O extent, and optionally measures CPU time.
  Span(Name name, IoExtent io, CpuTime cpu) noexcept;
  ~Span() { end(); }

  Span(Span&& other) noexcept : state_(other.state_) {
    other.state_.status = detail::SpanStatus::Inert;
  }
  // Not assignable: in `span = Span(name)` the new span opens inside the old
  // one and the old one ends first, out of order, which would leave the
  // thread's innermost span pointing at a span that has ended.
  Span& operator=(Span&&) = delete;
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

  // Ends the span now; later calls and the destructor do nothing.
  void end() noexcept;

  // Replaces the I/O extent (for example once the byte count is known); a span
  // opened without one gains one, without CPU time. No effect when inert.
  void set_io(IoExtent io) noexcept;

  // The span's id, 0 when inert.
  [[nodiscard]] std::uint64_t id() const noexcept {
    return state_.status == detail::SpanStatus::Inert ? 0 : state_.id;
  }

 private:
  detail::SpanState state_;
};

// A span that may end on another thread than the one that opened it. It has
// no parent, and neither opening nor ending it changes any thread's innermost
// span. It is always written as a root (handed to the writer when it ends).
class Interval {
 public:
  explicit Interval(Name name) noexcept;
  Interval(Name name, IoExtent io) noexcept;
  ~Interval() { end(); }

  Interval(Interval&& other) noexcept : state_(other.state_) {
    other.state_.status = detail::SpanStatus::Inert;
  }
  // Ends this interval first, then takes over `other`.
  Interval& operator=(Interval&& other) noexcept;
  Interval(const Interval&) = delete;
  Interval& operator=(const Interval&) = delete;

  void end() noexcept;
  void set_io(IoExtent io) noexcept;
  [[nodiscard]] std::uint64_t id() const noexcept {
    return state_.status == detail::SpanStatus::Inert ? 0 : state_.id;
  }

 private:
  detail::SpanState state_;
};

// A span that starts and ends at once, under the thread's innermost span.
void mark(Name name) noexcept;
// A mark that names a related span (for example the span that admitted a
// request, recorded again where the request is handled).
void mark_related(Name name, std::uint64_t related_span) noexcept;
// A mark that also carries the time its cause happened elsewhere, taken with
// `now_ns()`. Returns false, recording nothing, when `source_ns` is 0 or later
// than the current clock; true otherwise, and always true while tracing is
// off (no clock is read then).
[[nodiscard]] bool mark_related_at(Name name, std::uint64_t related_span,
                                   std::uint64_t source_ns) noexcept;

// Records how many spans were issued and completed so far, and how many
// observations were dropped. Takes no span id.
void checkpoint(Name name) noexcept;

// The trace clock: CLOCK_MONOTONIC in nanoseconds. Reads the clock whether or
// not tracing is on.
[[nodiscard]] std::uint64_t now_ns() noexcept;

// The TOVANEL_TRACE_LAYOUT switch, read once: unset is Off, exactly "1" is On.
// Any other value (the empty text included) stops the program with
// "TOVANEL_TRACE_LAYOUT must be 1 when provided" on standard error.
[[nodiscard]] Layout layout() noexcept;

}  // namespace tovanel::trace
