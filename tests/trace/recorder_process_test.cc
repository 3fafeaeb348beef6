// The process-wide recorder, observed from outside: each test runs the
// scenario helper in a child process with its own TOVANEL_TRACE_DIR and reads
// the trace file back with the project's JSON reader.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/document.h"
#include "process_util.h"

namespace tovanel::trace {
namespace {

namespace fs = std::filesystem;
using testing::Finished;
using testing::Launch;
using testing::TempDir;

// One scenario run: the process result, the numbers the helper printed on stdout as key=value
// lines, and the path its trace file should have.
struct Outcome {
  Finished process;
  std::map<std::string, std::uint64_t> values;  // the scenario's key=value lines
  fs::path trace_path;
};

// TOVANEL_TRACE_DIR is set to trace_dir, or removed when it is nullopt. TOVANEL_TRACE_LAYOUT is
// always removed, so the outer environment cannot change the layout.
Outcome run_scenario(const std::string& scenario, std::optional<std::string> trace_dir,
                     std::function<void(pid_t)> before_exec = {}) {
  Launch launch;
  launch.argv = {TRACE_SCENARIO_PATH, scenario};
  launch.env["TOVANEL_TRACE_DIR"] = trace_dir;
  launch.env["TOVANEL_TRACE_LAYOUT"] = std::nullopt;
  launch.before_exec = std::move(before_exec);
  Outcome outcome{testing::run(launch), {}, {}};
  std::string_view out = outcome.process.out;
  // Parses stdout line by line and ignores lines without '='. Values go through stoull, so
  // "outer=5" gives values["outer"] = 5 and a non-numeric value throws.
  while (!out.empty()) {
    auto end = out.find('\n');
    std::string_view line = out.substr(0, end);
    auto eq = line.find('=');
    if (eq != std::string_view::npos) {
      outcome.values[std::string(line.substr(0, eq))] =
          std::stoull(std::string(line.substr(eq + 1)));
    }
    // A last line without a newline consumes the rest of the output.
    out.remove_prefix(end == std::string_view::npos ? out.size() : end + 1);
  }
  // The recorder names its file after the child's pid, e.g. trace-1234.jsonl. Without a directory,
  // trace_path stays empty.
  if (trace_dir) {
    outcome.trace_path =
        fs::path(*trace_dir) / ("trace-" + std::to_string(outcome.process.pid) + ".jsonl");
  }
  return outcome;
}

// One parsed trace line with its text. u returns ~0 (all bits set) when the key is missing or not
// an unsigned integer, so a miss never equals the small numbers the tests expect.
struct Line {
  std::string text;
  json::Document doc;
  const json::Value& root() const { return doc.root(); }
  std::uint64_t u(std::string_view key) const {
    const json::Value* v = doc.root().find(key);
    return v != nullptr ? v->to_u64().value_or(~0ull) : ~0ull;
  }
  std::string_view name() const {
    const json::Value* v = doc.root().find("name");
    return v != nullptr ? v->string() : std::string_view();
  }
};

// Every line of the file, each checked to end with "\n" and parse alone.
std::vector<Line> read_lines(const fs::path& path) {
  std::string text = testing::read_text(path);
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    // A last line without a newline is reported as a failure and left out rather than parsed.
    EXPECT_NE(end, std::string::npos) << "unterminated last line";
    if (end == std::string::npos) break;
    std::string line = text.substr(pos, end - pos);
    auto doc = json::Document::parse(line);
    EXPECT_TRUE(doc.has_value()) << line;
    // Unparsable lines are reported and left out, so positions in the result can differ from line
    // numbers in the file.
    if (doc) lines.push_back(Line{line, std::move(*doc)});
    pos = end + 1;
  }
  return lines;
}

std::vector<const Line*> named(const std::vector<Line>& lines, std::string_view name) {
  std::vector<const Line*> found;
  for (const Line& line : lines) {
    if (line.name() == name) found.push_back(&line);
  }
  return found;
}

// Expects exactly one line with the name; with several, the first is returned. With none, it
// returns an empty-object line, so callers read ~0 from u() and null from find instead of
// dereferencing nothing.
const Line& only(const std::vector<Line>& lines, std::string_view name) {
  auto found = named(lines, name);
  EXPECT_EQ(found.size(), 1u) << name;
  static const Line missing{"", *json::Document::parse("{}")};
  return found.empty() ? missing : *found.front();
}

// Keys come back in file order, so comparing with a vector checks both which members are present
// and their order.
std::vector<std::string> keys(const json::Value& object) {
  std::vector<std::string> names;
  for (const auto& member : object.members()) names.emplace_back(member.key());
  return names;
}

TEST(Recorder, OffWithoutDirectoryIsSilentAndInert) {
  Outcome run = run_scenario("noop", std::nullopt);
  EXPECT_EQ(run.process.exit_status, 0);
  EXPECT_EQ(run.process.err, "");
  EXPECT_EQ(run.values["span"], 0u);
  EXPECT_EQ(run.values["at_zero"], 1u);  // always true while tracing is off
}

TEST(Recorder, UnavailableFileIsReportedOnceAndTracingStaysOff) {
  struct Case {
    const char* what;
    std::string dir;
    bool leftover;
    const char* message;
  };
  TempDir dir;
  const Case cases[] = {
      {"missing directory", (dir.path() / "absent").string(), false,
       "Tovanel tracing unavailable: No such file or directory\n"},
      {"left-over file of the same pid", dir.path().string(), true,
       "Tovanel tracing unavailable: File exists\n"},
      {"empty variable", "", false, "Tovanel tracing unavailable: TOVANEL_TRACE_DIR is empty\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::uintmax_t leftover_size = 0;
    // The hook runs while the child waits to exec, with its final pid, so the left-over file has
    // exactly the name the recorder will try.
    Outcome run = run_scenario("noop", c.dir, [&](pid_t pid) {
      if (!c.leftover) return;
      fs::path file = fs::path(c.dir) / ("trace-" + std::to_string(pid) + ".jsonl");
      std::ofstream(file) << "left over\n";
      leftover_size = fs::file_size(file);
    });
    EXPECT_EQ(run.process.exit_status, 0);
    EXPECT_EQ(run.process.err, c.message);
    EXPECT_EQ(run.values["span"], 0u);
    if (c.leftover) {
      // An unchanged size shows the recorder neither appended to the file nor truncated it.
      EXPECT_EQ(fs::file_size(run.trace_path), leftover_size);
    }
  }
}

TEST(Recorder, HeaderAndLineFormat) {
  TempDir dir;
  Outcome run = run_scenario("shapes", dir.path().string());
  ASSERT_EQ(run.process.exit_status, 0) << run.process.err;
  EXPECT_EQ(run.process.err, "");
  EXPECT_EQ(run.values.count("timeout"), 0u);

  struct stat st {};
  ASSERT_EQ(::stat(run.trace_path.c_str(), &st), 0);
  // The trace file must be created readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::vector<Line> lines = read_lines(run.trace_path);
  ASSERT_FALSE(lines.empty());
  // Compared as text, so member order and the absence of spaces matter; the pid is the child's.
  EXPECT_EQ(lines[0].text, "{\"format\":4,\"clock\":\"CLOCK_MONOTONIC\",\"pid\":" +
                               std::to_string(run.process.pid) + "}");
  const std::vector<std::string> span_keys = {
      "type",      "name",     "pid",         "id",      "parent",         "related_span",
      "source_ns", "start_ns", "duration_ns", "dropped", "completion_seq", "io"};
  // Every line after the header must be a span with exactly these members in this order, carrying
  // the child's pid.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].text);
    EXPECT_EQ(keys(lines[i].root()), span_keys);
    EXPECT_EQ(lines[i].root().find("type")->string(), "span");
    EXPECT_EQ(lines[i].u("pid"), static_cast<std::uint64_t>(run.process.pid));
  }
  // Every span ended exactly once: completion numbers are 1..n without gaps.
  std::vector<std::uint64_t> seqs;
  // After sorting, position i must hold i+1, so a gap or a repeated number fails at that index.
  for (std::size_t i = 1; i < lines.size(); ++i) seqs.push_back(lines[i].u("completion_seq"));
  std::sort(seqs.begin(), seqs.end());
  for (std::size_t i = 0; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], i + 1);
}

TEST(Recorder, NestingMarksIntervalsAndIo) {
  TempDir dir;
  Outcome run = run_scenario("shapes", dir.path().string());
  ASSERT_EQ(run.process.exit_status, 0) << run.process.err;
  std::vector<Line> lines = read_lines(run.trace_path);
  auto& v = run.values;

  const Line& outer = only(lines, "test.outer");
  const Line& inner = only(lines, "test.inner");
  EXPECT_EQ(outer.u("id"), v["outer"]);
  EXPECT_EQ(outer.u("parent"), 0u);
  EXPECT_EQ(inner.u("parent"), v["outer"]);
  // The inner span completes before the outer one, so its completion number is smaller.
  EXPECT_LT(inner.u("completion_seq"), outer.u("completion_seq"));
  EXPECT_EQ(only(lines, "test.after").u("parent"), 0u);
  EXPECT_GT(v["after"], v["inner"]);
  EXPECT_TRUE(only(lines, "test.outer").root().find("io")->is_null());

  // `root` is a span id the helper printed. test.mark is its child with no related span, while
  // test.related only points to it through related_span, with source_ns 0.
  const std::uint64_t root = v["root"];
  EXPECT_EQ(only(lines, "test.mark").u("parent"), root);
  EXPECT_EQ(only(lines, "test.mark").u("related_span"), 0u);
  EXPECT_EQ(only(lines, "test.related").u("related_span"), root);
  EXPECT_EQ(only(lines, "test.related").u("source_ns"), 0u);

  // at_future and at_zero report 0 and write no line. at_past reports 1 and writes test.past,
  // whose source_ns equals the printed time and whose start is not earlier than it.
  EXPECT_EQ(v["at_future"], 0u);
  EXPECT_EQ(v["at_zero"], 0u);
  EXPECT_EQ(v["at_past"], 1u);
  EXPECT_TRUE(named(lines, "test.future").empty());
  EXPECT_TRUE(named(lines, "test.zero").empty());
  const Line& past = only(lines, "test.past");
  EXPECT_EQ(past.u("related_span"), root);
  EXPECT_EQ(past.u("source_ns"), v["past"]);
  EXPECT_GE(past.u("start_ns"), v["past"]);

  const Line& interval = only(lines, "test.interval");
  EXPECT_EQ(interval.u("id"), v["interval"]);
  EXPECT_EQ(interval.u("parent"), 0u);
  EXPECT_EQ(only(lines, "test.child").u("parent"), root);

  // The io object has offset, bytes and cpu_ns in that order. test.io_plain and test.late_io have
  // a null cpu_ns, while test.io_cpu has a number.
  const json::Value* plain = only(lines, "test.io_plain").root().find("io");
  ASSERT_TRUE(plain != nullptr && plain->is_object());
  EXPECT_EQ(keys(*plain), (std::vector<std::string>{"offset", "bytes", "cpu_ns"}));
  EXPECT_EQ(plain->find("offset")->to_u64(), 7u);
  EXPECT_EQ(plain->find("bytes")->to_u64(), 42u);
  EXPECT_TRUE(plain->find("cpu_ns")->is_null());
  const json::Value* cpu = only(lines, "test.io_cpu").root().find("io");
  ASSERT_TRUE(cpu != nullptr && cpu->is_object());
  EXPECT_EQ(cpu->find("offset")->to_u64(), 3u);
  EXPECT_TRUE(cpu->find("cpu_ns")->to_u64().has_value());
  const json::Value* late = only(lines, "test.late_io").root().find("io");
  ASSERT_TRUE(late != nullptr && late->is_object());
  EXPECT_EQ(late->find("bytes")->to_u64(), 6u);
  EXPECT_TRUE(late->find("cpu_ns")->is_null());

  // test.moved is written once, and test.replaced completes before test.replacement.
  EXPECT_EQ(named(lines, "test.moved").size(), 1u);
  const Line& replaced = only(lines, "test.replaced");
  const Line& replacement = only(lines, "test.replacement");
  EXPECT_LT(replaced.u("completion_seq"), replacement.u("completion_seq"));
}

TEST(Recorder, CheckpointCountsIssuedAndCompletedSpans) {
  TempDir dir;
  Outcome run = run_scenario("checkpoint", dir.path().string());
  ASSERT_EQ(run.process.exit_status, 0) << run.process.err;
  std::vector<Line> lines = read_lines(run.trace_path);
  const Line& checkpoint = only(lines, "test.checkpoint");
  EXPECT_EQ(keys(checkpoint.root()),
            (std::vector<std::string>{"type", "name", "pid", "completed_through", "issued_through",
                                      "dropped", "timestamp_ns"}));
  EXPECT_EQ(checkpoint.root().find("type")->string(), "checkpoint");
  // Three spans issued and two completed, with nothing dropped. A checkpoint carries no id member.
  EXPECT_EQ(checkpoint.u("issued_through"), 3u);
  EXPECT_EQ(checkpoint.u("completed_through"), 2u);
  EXPECT_EQ(checkpoint.u("dropped"), 0u);
  EXPECT_EQ(checkpoint.root().find("id"), nullptr);
}

TEST(Recorder, OneNamedWriterTakesBatchesOf128WhileTheRootIsOpen) {
  TempDir dir;
  Outcome run = run_scenario("batch", dir.path().string());
  ASSERT_EQ(run.process.exit_status, 0) << run.process.err;
  // The helper reports 127 pending before the 128th observation. It also reports that a batch was
  // written while the root span was still open, and that one writer thread did it.
  EXPECT_EQ(run.values["pending_127"], 127u);
  EXPECT_EQ(run.values["written_with_root_open"], 1u);
  EXPECT_EQ(run.values["writer_threads"], 1u);
  EXPECT_EQ(run.values.count("timeout"), 0u);
  std::vector<Line> lines = read_lines(run.trace_path);
  EXPECT_EQ(named(lines, "test.fill").size(), 128u);
  EXPECT_EQ(named(lines, "test.batch_root").size(), 1u);
}

TEST(Recorder, FullPendingWindowDropsAndCountsTheNextObservation) {
  TempDir dir;
  Outcome run = run_scenario("drop", dir.path().string());
  ASSERT_EQ(run.process.exit_status, 0) << run.process.err;
  auto& v = run.values;
  EXPECT_EQ(v.count("timeout"), 0u);
  // 4096 admitted observations fill the pending window, and the next one, test.victim, is dropped
  // and counted.
  EXPECT_EQ(v["pending_full"], 4096u);
  EXPECT_EQ(v["dropped_after_victim"], 1u);

  std::vector<Line> lines = read_lines(run.trace_path);
  EXPECT_TRUE(named(lines, "test.victim").empty());
  // Everything admitted before the window filled is written, with the count
  // of drops at the time it ended.
  auto fills = named(lines, "test.fill");
  EXPECT_EQ(fills.size(), 4096u);
  // ASSERT stops at the first bad fill instead of reporting up to 4096 failures.
  for (const Line* fill : fills) ASSERT_EQ(fill->u("dropped"), 0u);
  const Line& late = only(lines, "test.late");
  EXPECT_GE(late.u("dropped"), 1u);
  EXPECT_EQ(late.u("dropped"), v["dropped_final"]);
  // Root ends that met the full window are missing; each one is counted.
  std::uint64_t roots =
      named(lines, "test.thread_root").size() + named(lines, "test.main_root").size();
  // Only the sum is fixed: the root spans written plus the counted drops must total 34.
  EXPECT_EQ(roots + v["dropped_final"], 33u + 1u);
}

TEST(Recorder, ThreadEndingWithAPartialBatchReleasesItsPendingObservations) {
  TempDir dir;
  Outcome run = run_scenario("thread_exit", dir.path().string());
  ASSERT_EQ(run.process.exit_status, 0) << run.process.err;
  EXPECT_EQ(run.values.count("timeout"), 0u);
  // The thread ends with test.held still pending. It is released rather than written, counted as
  // one drop, and that count shows on test.carried_root.
  EXPECT_EQ(run.values["pending_after_exit"], 0u);
  EXPECT_EQ(run.values["dropped_after_exit"], 1u);
  std::vector<Line> lines = read_lines(run.trace_path);
  EXPECT_TRUE(named(lines, "test.held").empty());
  EXPECT_EQ(only(lines, "test.carried_root").u("dropped"), 1u);
}

TEST(Recorder, LayoutSwitch) {
  // Any value but "1" is a configuration error that stops the program.
  constexpr int kRuns = 0;
  // 0 is the `signal` field's value for a child that exits normally; SIGABRT is what a
  // configuration error must end with.
  constexpr int kStops = SIGABRT;
  struct Case {
    std::optional<std::string> value;
    int signal;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {std::nullopt, kRuns, "layout=0\n", ""},
      {"1", kRuns, "layout=1\n", ""},
      {"", kStops, "", "TOVANEL_TRACE_LAYOUT must be 1 when provided\n"},
      {"0", kStops, "", "TOVANEL_TRACE_LAYOUT must be 1 when provided\n"},
      {"1 ", kStops, "", "TOVANEL_TRACE_LAYOUT must be 1 when provided\n"},
  };
  // Tracing is off, so only the layout variable decides the outcome. Unset prints layout=0 and "1"
  // prints layout=1. An empty value, "0" and "1 " with a trailing space must abort with the
  // message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    Launch launch;
    launch.argv = {TRACE_SCENARIO_PATH, "layout"};
    launch.env["TOVANEL_TRACE_DIR"] = std::nullopt;
    launch.env["TOVANEL_TRACE_LAYOUT"] = c.value;
    Finished run = testing::run(launch);
    EXPECT_EQ(run.signal, c.signal);
    // exit_status is -1 when a signal ended the child, so it is checked only for the cases that
    // run.
    if (c.signal == kRuns) {
      EXPECT_EQ(run.exit_status, 0);
    }
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

// The converter on a real trace: one track per tree of nested spans.
TEST(ConverterTool, ConvertsARecordedTrace) {
  TempDir dir;
  Outcome run = run_scenario("shapes", dir.path().string());
  ASSERT_EQ(run.process.exit_status, 0) << run.process.err;
  fs::path output = dir.path() / "chrome.json";
  Launch launch;
  launch.argv = {TOVANEL_TRACE_TOOL_PATH, run.trace_path.string(), output.string()};
  Finished converted = testing::run(launch);
  ASSERT_EQ(converted.exit_status, 0) << converted.err;
  EXPECT_EQ(converted.err, "");

  auto doc = json::Document::parse(testing::read_text(output));
  ASSERT_TRUE(doc.has_value());
  const json::Value* events = doc->root().find("traceEvents");
  ASSERT_TRUE(events != nullptr && events->is_array());
  std::map<std::string, std::uint64_t> tid_of;
  for (const json::Value& event : events->items()) {
    EXPECT_EQ(event.find("ph")->string(), "X");
    // Events are keyed by name, so this relies on each name being unique in the scenario. A
    // missing or non-integer tid is recorded as 0.
    tid_of[std::string(event.find("name")->string())] = event.find("tid")->to_u64().value_or(0);
  }
  // One event per span line, because the header produces no event.
  EXPECT_EQ(events->items().size(), read_lines(run.trace_path).size() - 1);
  // A nested span's track is the id of its root, so test.inner and test.outer share the outer id.
  EXPECT_EQ(tid_of["test.inner"], run.values["outer"]);
  EXPECT_EQ(tid_of["test.outer"], run.values["outer"]);
  EXPECT_EQ(tid_of["test.mark"], run.values["root"]);
  EXPECT_EQ(tid_of["test.interval"], run.values["interval"]);
}

TEST(ConverterTool, BadInputNamesTheLineAndWritesNothing) {
  TempDir dir;
  fs::path input = dir.path() / "bad.jsonl";
  std::ofstream(input)
      << "{\"format\":4,\"clock\":\"CLOCK_MONOTONIC\",\"pid\":9}\n{\"type\":\"span\"\n";
  fs::path output = dir.path() / "out.json";
  Launch launch;
  launch.argv = {TOVANEL_TRACE_TOOL_PATH, input.string(), output.string()};
  Finished converted = testing::run(launch);
  EXPECT_EQ(converted.exit_status, 1);
  EXPECT_NE(converted.err.find(input.string() + ": line 2: "), std::string::npos) << converted.err;
  // A failed conversion leaves no output file behind.
  EXPECT_FALSE(fs::exists(output));
  EXPECT_EQ(converted.out, "");

  // An input that does not exist and no output path: the tool must still exit 1 and print nothing
  // on stdout.
  launch.argv = {TOVANEL_TRACE_TOOL_PATH, (dir.path() / "absent.jsonl").string()};
  converted = testing::run(launch);
  EXPECT_EQ(converted.exit_status, 1);
  EXPECT_EQ(converted.out, "");
}

}  // namespace
}  // namespace tovanel::trace
