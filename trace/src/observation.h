// The records a recording thread hands to the writer, and their line format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovanel::trace {

struct IoRecord {
  std::uint64_t offset = 0;
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> cpu_ns;
};

struct SpanRecord {
  std::optional<IoRecord> io;
  std::string_view name;
  std::uint64_t id = 0;
  std::uint64_t parent = 0;
  std::uint64_t related_span = 0;
  std::uint64_t source_ns = 0;
  std::uint64_t start_ns = 0;
  std::uint64_t duration_ns = 0;
  std::uint64_t dropped = 0;
  std::uint64_t completion_seq = 0;
};

struct CheckpointRecord {
  std::string_view name;
  std::uint64_t completed_through = 0;
  std::uint64_t issued_through = 0;
  std::uint64_t dropped = 0;
  std::uint64_t timestamp_ns = 0;
};

using Observation = std::variant<SpanRecord, CheckpointRecord>;
using Batch = std::vector<Observation>;

// The name of the clock all timestamps come from, as the header states it.
inline constexpr std::string_view kClockName = "CLOCK_MONOTONIC";
inline constexpr std::uint64_t kFormatVersion = 4;

// Appends the header line, "\n" included.
void format_header(std::string& out, std::uint64_t pid);

// Appends one observation's line, compact, members in their fixed order, "\n"
// included. Names are written as JSON strings: valid names need no escape and
// come out unchanged, and anything else still cannot break the line.
void format_observation(std::string& out, const Observation& observation, std::uint64_t pid);

}  // namespace tovanel::trace
