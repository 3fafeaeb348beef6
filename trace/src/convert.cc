/*
 * Parses a trace file line by line and rewrites it as one JSON trace-event document.
 * `decode_object` turns each line into a header, span or checkpoint. `convert_to_trace_events`
 * requires the header first, checks every later line's pid against it, and rejects duplicate span
 * ids, keeping spans and checkpoints in file order with their line numbers. Once all lines are
 * read, `root_ancestors` gives each span the id of its topmost ancestor, used as its track. Spans
 * are then written as complete events and checkpoints as instant events, with times in
 * microseconds.
 */
#include "trace/src/convert.h"

#include <charconv>
#include <unordered_map>
#include <vector>

#include "json/document.h"
#include "json/value.h"
#include "json/writer.h"

namespace tovanel::trace {

namespace {

using json::Value;

tl::unexpected<std::string> missing(std::string_view key) {
  return tl::unexpected("missing member `" + std::string(key) + "`");
}

// An absent key and a wrong type give different messages naming the key; what counts as an
// unsigned integer is left to `to_u64`.
tl::expected<std::uint64_t, std::string> u64_member(const Value& object, std::string_view key) {
  const Value* v = object.find(key);
  if (v == nullptr) return missing(key);
  std::optional<std::uint64_t> n = v->to_u64();
  if (!n) return tl::unexpected("member `" + std::string(key) + "` must be an unsigned integer");
  return *n;
}

tl::expected<std::string, std::string> string_member(const Value& object, std::string_view key) {
  const Value* v = object.find(key);
  if (v == nullptr) return missing(key);
  if (!v->is_string()) return tl::unexpected("member `" + std::string(key) + "` must be a string");
  return std::string(v->string());
}

// Reads the listed unsigned members into the given fields, in order.
template <std::size_t N>
tl::expected<void, std::string> read_u64s(
    const Value& object, const std::pair<std::string_view, std::uint64_t*> (&fields)[N]) {
  // Stops at the first failing key, leaving earlier fields written and later ones untouched.
  for (const auto& [key, field] : fields) {
    auto n = u64_member(object, key);
    if (!n) return tl::unexpected(n.error());
    *field = *n;
  }
  return {};
}

// `io` must be present but may be null, which gives no IoLine. Inside it, `offset` and `bytes` are
// required integers, and `cpu_ns` must be present but may be null.
tl::expected<std::optional<IoLine>, std::string> read_io(const Value& object) {
  const Value* v = object.find("io");
  if (v == nullptr) return missing("io");
  if (v->is_null()) return std::optional<IoLine>();
  if (!v->is_object()) return tl::unexpected(std::string("member `io` must be an object or null"));
  IoLine io;
  auto offset = u64_member(*v, "offset");
  if (!offset) return tl::unexpected("in `io`: " + offset.error());
  auto bytes = u64_member(*v, "bytes");
  if (!bytes) return tl::unexpected("in `io`: " + bytes.error());
  io.offset = *offset;
  io.bytes = *bytes;
  const Value* cpu = v->find("cpu_ns");
  if (cpu == nullptr) return tl::unexpected(std::string("in `io`: missing member `cpu_ns`"));
  // A null `cpu_ns` leaves the field empty.
  if (!cpu->is_null()) {
    auto n = cpu->to_u64();
    if (!n)
      return tl::unexpected(
          std::string("in `io`: member `cpu_ns` must be an unsigned integer or null"));
    io.cpu_ns = *n;
  }
  return io;
}

tl::expected<TraceLine, std::string> decode_object(const Value& root) {
  if (!root.is_object()) return tl::unexpected(std::string("a trace line must be a JSON object"));
  const Value* type = root.find("type");
  // A line with no `type` member is taken as the header, and its format must be exactly 4.
  if (type == nullptr) {
    HeaderLine header;
    auto format = u64_member(root, "format");
    if (!format) return tl::unexpected(format.error());
    if (*format != 4) {
      return tl::unexpected("unsupported trace format " + std::to_string(*format) +
                            " (expected 4)");
    }
    auto clock = string_member(root, "clock");
    if (!clock) return tl::unexpected(clock.error());
    auto pid = u64_member(root, "pid");
    if (!pid) return tl::unexpected(pid.error());
    header.format = *format;
    header.clock = std::move(*clock);
    header.pid = *pid;
    return header;
  }
  if (!type->is_string()) return tl::unexpected(std::string("member `type` must be a string"));
  if (type->string() == "span") {
    SpanLine span;
    auto name = string_member(root, "name");
    if (!name) return tl::unexpected(name.error());
    span.name = std::move(*name);
    const std::pair<std::string_view, std::uint64_t*> fields[] = {
        {"pid", &span.pid},
        {"id", &span.id},
        {"parent", &span.parent},
        {"related_span", &span.related_span},
        {"source_ns", &span.source_ns},
        {"start_ns", &span.start_ns},
        {"duration_ns", &span.duration_ns},
        {"dropped", &span.dropped},
        {"completion_seq", &span.completion_seq},
    };
    // All nine members are required; the first missing or non-integer one ends decoding.
    if (auto ok = read_u64s(root, fields); !ok) return tl::unexpected(ok.error());
    auto io = read_io(root);
    if (!io) return tl::unexpected(io.error());
    span.io = std::move(*io);
    // `root_ancestors` reads a parent of 0 as having no parent, so a span with id 0 could not be
    // told apart from that.
    if (span.id == 0) return tl::unexpected(std::string("span id 0 is reserved for \"no span\""));
    return span;
  }
  if (type->string() == "checkpoint") {
    CheckpointLine checkpoint;
    auto name = string_member(root, "name");
    if (!name) return tl::unexpected(name.error());
    checkpoint.name = std::move(*name);
    const std::pair<std::string_view, std::uint64_t*> fields[] = {
        {"pid", &checkpoint.pid},
        {"completed_through", &checkpoint.completed_through},
        {"issued_through", &checkpoint.issued_through},
        {"dropped", &checkpoint.dropped},
        {"timestamp_ns", &checkpoint.timestamp_ns},
    };
    if (auto ok = read_u64s(root, fields); !ok) return tl::unexpected(ok.error());
    return checkpoint;
  }
  // Unrecognized types are rejected rather than skipped.
  return tl::unexpected("unknown line type \"" + std::string(type->string()) + "\"");
}

// Nanoseconds as a decimal count of microseconds with three fraction digits,
// so no precision is lost to a double.
std::string microseconds(std::uint64_t ns) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, ns / 1000);
  (void)ec;  // 24 characters hold any 64-bit value
  std::string text(digits, end);
  std::uint64_t fraction = ns % 1000;
  text.push_back('.');
  // The three fraction digits are written one by one so leading zeros survive. For example,
  // 1234567 ns gives "1234.567" and 5 ns gives "0.005".
  text.push_back(static_cast<char>('0' + fraction / 100));
  text.push_back(static_cast<char>('0' + fraction / 10 % 10));
  text.push_back(static_cast<char>('0' + fraction % 10));
  return text;
}

// Keeps the source line number so later passes can report errors against it.
struct NumberedSpan {
  SpanLine span;
  std::uint64_t line;
};

struct NumberedCheckpoint {
  CheckpointLine checkpoint;
  std::uint64_t line;
};

using Event = std::variant<NumberedSpan, NumberedCheckpoint>;

// The id of each span's root ancestor. A parent that is not in the file (its
// line was dropped, or it had not ended when the trace stopped) stands in as
// the root, so its children still share one track.
tl::expected<std::unordered_map<std::uint64_t, std::uint64_t>, ConvertError> root_ancestors(
    const std::vector<Event>& events, const std::unordered_map<std::uint64_t, std::size_t>& by_id) {
  // Memo of resolved roots; each walk stops at the first id already present.
  std::unordered_map<std::uint64_t, std::uint64_t> root_of;
  std::vector<std::uint64_t> path;
  for (const Event& event : events) {
    const auto* numbered = std::get_if<NumberedSpan>(&event);
    if (numbered == nullptr) continue;
    path.clear();
    std::uint64_t current = numbered->span.id;
    std::uint64_t root = 0;
    // Walks parent links upward, recording ids in `path` until a resolved id, a parent of 0 or an
    // absent parent ends it. For example, spans 3→2→1, where 1 has parent 0, give root 1 to all
    // three. If 2's parent 1 were absent, 1 would still be the root of 2 and 3.
    for (;;) {
      if (auto known = root_of.find(current); known != root_of.end()) {
        root = known->second;
        break;
      }
      path.push_back(current);
      // A chain longer than the number of spans must visit some id twice, so this both bounds the
      // walk and detects a cycle. The error names the line of the span where the walk began.
      if (path.size() > by_id.size()) {
        return tl::unexpected(ConvertError{numbered->line, "span parents form a cycle"});
      }
      // `current` is always a known span here: either the starting span or a parent just checked
      // with `contains`, so `at` finds it.
      std::uint64_t parent = std::get<NumberedSpan>(events[by_id.at(current)]).span.parent;
      if (parent == 0) {
        root = current;
        break;
      }
      if (!by_id.contains(parent)) {
        root = parent;
        break;
      }
      current = parent;
    }
    // Recording the root for every id on the path makes later walks through these spans stop at
    // once.
    for (std::uint64_t id : path) root_of[id] = root;
  }
  return root_of;
}

// Emits a complete event (phase X) whose tid is the root id, so a span tree shares one track. The
// span's own fields go under args, and `io` is written as null when absent.
void write_span_event(json::Writer& w, const SpanLine& s, std::uint64_t tid) {
  w.begin_object();
  w.key("name");
  w.string(s.name);
  w.key("cat");
  w.string("span");
  w.key("ph");
  w.string("X");
  w.key("ts");
  w.raw(microseconds(s.start_ns));
  w.key("dur");
  w.raw(microseconds(s.duration_ns));
  w.key("pid");
  w.u64(s.pid);
  w.key("tid");
  w.u64(tid);
  w.key("args");
  w.begin_object();
  w.key("id");
  w.u64(s.id);
  w.key("parent");
  w.u64(s.parent);
  w.key("related_span");
  w.u64(s.related_span);
  w.key("source_ns");
  w.u64(s.source_ns);
  w.key("dropped");
  w.u64(s.dropped);
  w.key("completion_seq");
  w.u64(s.completion_seq);
  w.key("io");
  if (s.io) {
    w.begin_object();
    w.key("offset");
    w.u64(s.io->offset);
    w.key("bytes");
    w.u64(s.io->bytes);
    w.key("cpu_ns");
    if (s.io->cpu_ns) {
      w.u64(*s.io->cpu_ns);
    } else {
      w.null();
    }
    w.end_object();
  } else {
    w.null();
  }
  w.end_object();
  w.end_object();
}

// Emits an instant event (phase i) with process scope on tid 0. Span tids are never 0, since span
// ids and parents of 0 never become roots, so checkpoints keep a track to themselves.
void write_checkpoint_event(json::Writer& w, const CheckpointLine& c) {
  w.begin_object();
  w.key("name");
  w.string(c.name);
  w.key("cat");
  w.string("checkpoint");
  w.key("ph");
  w.string("i");
  w.key("s");
  w.string("p");
  w.key("ts");
  w.raw(microseconds(c.timestamp_ns));
  w.key("pid");
  w.u64(c.pid);
  w.key("tid");
  w.u64(0);
  w.key("args");
  w.begin_object();
  w.key("completed_through");
  w.u64(c.completed_through);
  w.key("issued_through");
  w.u64(c.issued_through);
  w.key("dropped");
  w.u64(c.dropped);
  w.end_object();
  w.end_object();
}

}  // namespace

// The length is checked first, so an overlong line is never parsed.
tl::expected<TraceLine, std::string> decode_trace_line(std::string_view line) {
  if (line.size() > kMaxTraceLine) {
    return tl::unexpected("longer than " + std::to_string(kMaxTraceLine) + " bytes");
  }
  auto document = json::Document::parse(line);
  if (!document) return tl::unexpected("not JSON: " + document.error().message);
  return decode_object(document->root());
}

std::string ConvertError::to_string() const {
  if (line == 0) return message;
  return "line " + std::to_string(line) + ": " + message;
}

tl::expected<std::string, ConvertError> convert_to_trace_events(std::string_view trace_file) {
  if (trace_file.empty()) return tl::unexpected(ConvertError{1, "missing the trace header"});

  std::vector<Event> events;
  std::unordered_map<std::uint64_t, std::size_t> by_id;
  std::uint64_t pid = 0;
  std::uint64_t line_number = 0;
  std::size_t position = 0;
  while (position < trace_file.size()) {
    ++line_number;
    std::size_t end = trace_file.find('\n', position);
    if (end == std::string_view::npos) end = trace_file.size();
    std::string_view line = trace_file.substr(position, end - position);
    // On a last line without a newline, `end` is the size and `position` goes one past it, ending
    // the loop. A single trailing newline therefore adds no empty line, but a blank line anywhere,
    // including a second trailing newline, is an error.
    position = end + 1;

    if (line.empty()) return tl::unexpected(ConvertError{line_number, "empty line"});
    auto decoded = decode_trace_line(line);
    if (!decoded) return tl::unexpected(ConvertError{line_number, decoded.error()});

    if (line_number == 1) {
      const auto* header = std::get_if<HeaderLine>(&*decoded);
      if (header == nullptr) {
        return tl::unexpected(ConvertError{1, "the first line must be the trace header"});
      }
      pid = header->pid;
      continue;
    }
    if (auto* span = std::get_if<SpanLine>(&*decoded)) {
      if (span->pid != pid) {
        return tl::unexpected(ConvertError{line_number, "pid differs from the header's"});
      }
      // `by_id` maps each span id to its index in `events`; a failed emplace means the id was seen
      // before.
      if (!by_id.emplace(span->id, events.size()).second) {
        return tl::unexpected(
            ConvertError{line_number, "span id " + std::to_string(span->id) + " appears twice"});
      }
      events.emplace_back(NumberedSpan{std::move(*span), line_number});
    } else if (auto* checkpoint = std::get_if<CheckpointLine>(&*decoded)) {
      if (checkpoint->pid != pid) {
        return tl::unexpected(ConvertError{line_number, "pid differs from the header's"});
      }
      events.emplace_back(NumberedCheckpoint{std::move(*checkpoint), line_number});
    } else {
      return tl::unexpected(ConvertError{line_number, "a trace header may only be the first line"});
    }
  }

  // Roots are resolved only after every line is read, since a span's parent may appear on any line
  // of the file.
  auto roots = root_ancestors(events, by_id);
  if (!roots) return tl::unexpected(roots.error());

  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("traceEvents");
  w.begin_array();
  for (const Event& event : events) {
    if (const auto* numbered = std::get_if<NumberedSpan>(&event)) {
      // `root_of` has an entry for every span, because each span's own walk records its id.
      write_span_event(w, numbered->span, roots->at(numbered->span.id));
    } else {
      write_checkpoint_event(w, std::get<NumberedCheckpoint>(event).checkpoint);
    }
  }
  w.end_array();
  // Asks for display in nanoseconds while `ts` and `dur` stay in microseconds.
  w.key("displayTimeUnit");
  w.string("ns");
  w.end_object();
  out.push_back('\n');
  return out;
}

}  // namespace tovanel::trace
