/*
 * Builds the trace file's text lines from the recorder's records. format_header writes the header,
 * and format_observation sends a span or checkpoint record to its own formatter. Each formatter
 * appends fixed member texts, with every number going through `number`, and ends the line with
 * "\n". The pid comes from the caller because the records do not carry it.
 */
#include <charconv>
#include <type_traits>

#include "json/writer.h"
#include "trace/src/observation.h"

namespace tovanel::trace {

namespace {

// Member names and punctuation are fixed texts, appended as they are; only
// the name goes through the JSON string writer. This keeps the writer thread's
// cost per line low (escaping every key was most of it).
void number(std::string& out, std::string_view prefix, std::uint64_t value) {
  out.append(prefix);
  char digits[20];
  // to_chars writes no terminator, so `end` marks where the digits stop and the append copies
  // exactly that range.
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;  // 20 digits hold any 64-bit value
  out.append(digits, end);
}

void format_span(std::string& out, const SpanRecord& s, std::uint64_t pid) {
  out.append("{\"type\":\"span\",\"name\":");
  json::write_string(out, s.name);
  number(out, ",\"pid\":", pid);
  number(out, ",\"id\":", s.id);
  number(out, ",\"parent\":", s.parent);
  number(out, ",\"related_span\":", s.related_span);
  number(out, ",\"source_ns\":", s.source_ns);
  number(out, ",\"start_ns\":", s.start_ns);
  number(out, ",\"duration_ns\":", s.duration_ns);
  number(out, ",\"dropped\":", s.dropped);
  number(out, ",\"completion_seq\":", s.completion_seq);
  // A span without an extent still gets an `io` member, written as null, so every span line has
  // the same members.
  if (s.io) {
    number(out, ",\"io\":{\"offset\":", s.io->offset);
    number(out, ",\"bytes\":", s.io->bytes);
    if (s.io->cpu_ns) {
      number(out, ",\"cpu_ns\":", *s.io->cpu_ns);
    } else {
      out.append(",\"cpu_ns\":null");
    }
    // Closes the `io` object and then the span object, and ends the line.
    out.append("}}\n");
  } else {
    out.append(",\"io\":null}\n");
  }
}

void format_checkpoint(std::string& out, const CheckpointRecord& c, std::uint64_t pid) {
  out.append("{\"type\":\"checkpoint\",\"name\":");
  json::write_string(out, c.name);
  number(out, ",\"pid\":", pid);
  number(out, ",\"completed_through\":", c.completed_through);
  number(out, ",\"issued_through\":", c.issued_through);
  number(out, ",\"dropped\":", c.dropped);
  number(out, ",\"timestamp_ns\":", c.timestamp_ns);
  out.append("}\n");
}

}  // namespace

void format_header(std::string& out, std::uint64_t pid) {
  out.append("{\"format\":");
  // The prefix is empty because the member name was appended just above.
  number(out, "", kFormatVersion);
  out.append(",\"clock\":");
  json::write_string(out, kClockName);
  number(out, ",\"pid\":", pid);
  out.append("}\n");
}

void format_observation(std::string& out, const Observation& observation, std::uint64_t pid) {
  if (const auto* span = std::get_if<SpanRecord>(&observation)) {
    format_span(out, *span, pid);
  } else {
    // The variant has only two alternatives and the span was ruled out, so this std::get cannot
    // throw.
    format_checkpoint(out, std::get<CheckpointRecord>(observation), pid);
  }
}

}  // namespace tovanel::trace
