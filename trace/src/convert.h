// Reading trace files back, and turning them into the trace-event JSON that
// common trace viewers open.
//
// A trace file is a header line followed by span and checkpoint lines, each
// one compact JSON object ended by "\n". The reader matches members by name,
// ignores members it does not know, and refuses anything else with a message
// that names the line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>

namespace tovanel::trace {

// Lines longer than this cannot come from the recorder, whose formatting
// buffer holds 65,536 bytes including the line end.
inline constexpr std::size_t kMaxTraceLine = 65535;

struct HeaderLine {
  std::uint64_t format = 0;
  std::string clock;
  std::uint64_t pid = 0;
};

struct IoLine {
  std::uint64_t offset = 0;
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> cpu_ns;
};

struct SpanLine {
  std::string name;
  std::uint64_t pid = 0;
  std::uint64_t id = 0;
  std::uint64_t parent = 0;
  std::uint64_t related_span = 0;
  std::uint64_t source_ns = 0;
  std::uint64_t start_ns = 0;
  std::uint64_t duration_ns = 0;
  std::uint64_t dropped = 0;
  std::uint64_t completion_seq = 0;
  std::optional<IoLine> io;
};

struct CheckpointLine {
  std::string name;
  std::uint64_t pid = 0;
  std::uint64_t completed_through = 0;
  std::uint64_t issued_through = 0;
  std::uint64_t dropped = 0;
  std::uint64_t timestamp_ns = 0;
};

using TraceLine = std::variant<HeaderLine, SpanLine, CheckpointLine>;

// Decodes one line (without its "\n"). An object with a `type` member is a
// span or checkpoint line; one without is a header, which must state format 4.
[[nodiscard]] tl::expected<TraceLine, std::string> decode_trace_line(std::string_view line);

struct ConvertError {
  std::uint64_t line = 0;  // 1-based; 0 when the error concerns no single line
  std::string message;
  // "line N: <message>", or the message alone when no line applies.
  [[nodiscard]] std::string to_string() const;
};

// Converts a whole trace file into one trace-event JSON document (ending with
// "\n"): every span becomes a complete event ("ph":"X") with `ts` and `dur` in
// microseconds and, as `tid`, the id of the span's root ancestor, so each tree
// of nested spans gets its own track; every checkpoint becomes a
// process-scoped instant event with its counters in `args`.
[[nodiscard]] tl::expected<std::string, ConvertError> convert_to_trace_events(
    std::string_view trace_file);

}  // namespace tovanel::trace
