// Reading trace files back and converting them to trace-event JSON.
#include "trace/src/convert.h"

#include <gtest/gtest.h>

#include <string>

#include "json/document.h"

namespace tovanel::trace {
namespace {

// The header every file must start with. Its format must be 4, and its pid 7 must be repeated by
// every span line, which span_line does by default.
const std::string kHeader = "{\"format\":4,\"clock\":\"CLOCK_MONOTONIC\",\"pid\":7}\n";

// Builds one span line holding every member the reader requires. The duration is fixed at 2500 ns
// and `io` is spliced in as raw JSON text.
std::string span_line(std::uint64_t id, std::uint64_t parent, std::uint64_t start = 1000,
                      std::string io = "null", std::uint64_t pid = 7) {
  return "{\"type\":\"span\",\"name\":\"s" + std::to_string(id) +
         "\",\"pid\":" + std::to_string(pid) + ",\"id\":" + std::to_string(id) +
         ",\"parent\":" + std::to_string(parent) +
         ",\"related_span\":0,\"source_ns\":0,\"start_ns\":" + std::to_string(start) +
         ",\"duration_ns\":2500,\"dropped\":0,\"completion_seq\":1,\"io\":" + io + "}\n";
}

// Timestamp 123456789 ns, which the converter must show as ts 123456.789 microseconds.
const std::string kCheckpoint =
    "{\"type\":\"checkpoint\",\"name\":\"c\",\"pid\":7,\"completed_through\":2,"
    "\"issued_through\":3,\"dropped\":4,\"timestamp_ns\":123456789}\n";

TEST(Convert, SpansGetTheirRootAncestorAsTrack) {
  // Children end, and are written, before their parents; 9's parent 8 is
  // not in the file and stands in as the root.
  std::string file = kHeader + span_line(3, 2) + span_line(2, 1) + span_line(1, 0, 1234567) +
                     span_line(9, 8) +
                     span_line(4, 0, 5, "{\"offset\":1,\"bytes\":2,\"cpu_ns\":null}") + kCheckpoint;
  auto converted = convert_to_trace_events(file);
  ASSERT_TRUE(converted.has_value()) << converted.error().to_string();
  auto doc = json::Document::parse(*converted);
  ASSERT_TRUE(doc.has_value());
  auto events = doc->root().find("traceEvents")->items();
  ASSERT_EQ(events.size(), 6u);
  // Spans 3 and 2 lead up to root 1, so events 0 to 2 all get track 1. Span 9's absent parent 8
  // becomes its track, and span 4 is its own root.
  const std::uint64_t tids[] = {1, 1, 1, 8, 4};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(events[i].find("ph")->string(), "X");
    EXPECT_EQ(events[i].find("tid")->to_u64(), tids[i]) << i;
    EXPECT_EQ(events[i].find("pid")->to_u64(), 7u);
  }
  // Microseconds, exact to the nanosecond.
  EXPECT_EQ(doc->raw(*events[2].find("ts")), "1234.567");
  // raw compares the number's text, so 2500 ns must print as exactly "2.500", keeping the trailing
  // zeros.
  EXPECT_EQ(doc->raw(*events[2].find("dur")), "2.500");
  // Span 4 starts at 5 ns, so its timestamp needs a leading zero and three decimals.
  EXPECT_EQ(doc->raw(*events[4].find("ts")), "0.005");
  EXPECT_EQ(events[4].find("args")->find("io")->find("bytes")->to_u64(), 2u);

  const json::Value& checkpoint = events[5];
  EXPECT_EQ(checkpoint.find("ph")->string(), "i");
  EXPECT_EQ(doc->raw(*checkpoint.find("ts")), "123456.789");
  EXPECT_EQ(checkpoint.find("args")->find("issued_through")->to_u64(), 3u);
  EXPECT_EQ(checkpoint.find("args")->find("completed_through")->to_u64(), 2u);
  EXPECT_EQ(checkpoint.find("args")->find("dropped")->to_u64(), 4u);
}

TEST(Convert, HeaderOnlyAndUnknownMembers) {
  auto empty = convert_to_trace_events(kHeader);
  ASSERT_TRUE(empty.has_value());
  // A header alone gives an empty event list in this exact text.
  EXPECT_EQ(*empty, "{\"traceEvents\":[],\"displayTimeUnit\":\"ns\"}\n");
  // Readers ignore members they do not know; a last line may lack its "\n".
  std::string extra = span_line(1, 0);
  // Inserted right after the opening brace, so the unknown member comes first. pop_back then
  // removes the final newline.
  extra.insert(1, "\"later\":[1,2],");
  extra.pop_back();
  EXPECT_TRUE(convert_to_trace_events(kHeader + extra).has_value());
}

TEST(Convert, BadInputNamesTheLine) {
  struct Case {
    std::string file;
    std::uint64_t line;
    std::string message;
  };
  const std::string huge_name =
      "{\"type\":\"span\",\"name\":\"" + std::string(70000, 'a') + "\"}\n";
  // Each case gives the 1-based line the error must name and a prefix of its message. The "not
  // JSON: " case is checked only up to that prefix, since the parser's own text follows.
  const Case cases[] = {
      {"", 1, "missing the trace header"},
      {span_line(1, 0), 1, "the first line must be the trace header"},
      {"{\"format\":3,\"clock\":\"x\",\"pid\":7}\n", 1, "unsupported trace format 3 (expected 4)"},
      {"[1]\n", 1, "a trace line must be a JSON object"},
      {kHeader + "\n" + span_line(1, 0), 2, "empty line"},
      {kHeader + "{\"type\":\"span\"", 2, "not JSON: "},
      {kHeader + span_line(1, 0) + kHeader, 3, "a trace header may only be the first line"},
      {kHeader + "{\"type\":\"mark\"}\n", 2, "unknown line type \"mark\""},
      {kHeader + "{\"type\":\"span\",\"name\":\"a\"}\n", 2, "missing member `pid`"},
      {kHeader + span_line(1, 0, 1000, "5"), 2, "member `io` must be an object or null"},
      {kHeader + span_line(1, 0, 1000, "{\"offset\":1,\"bytes\":2}"), 2,
       "in `io`: missing member `cpu_ns`"},
      {kHeader + span_line(1, 0) + span_line(1, 0), 3, "span id 1 appears twice"},
      {kHeader + span_line(0, 0), 2, "span id 0 is reserved for \"no span\""},
      {kHeader + span_line(1, 0, 1000, "null", 8), 2, "pid differs from the header's"},
      {kHeader + span_line(1, 2) + span_line(2, 1), 2, "span parents form a cycle"},
      {kHeader + span_line(5, 5), 2, "span parents form a cycle"},
      {kHeader + huge_name, 2, "longer than 65535 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto converted = convert_to_trace_events(c.file);
    ASSERT_FALSE(converted.has_value());
    EXPECT_EQ(converted.error().line, c.line);
    EXPECT_EQ(converted.error().message.substr(0, c.message.size()), c.message);
    // to_string must begin with "line N: " for the same N.
    EXPECT_EQ(converted.error().to_string().rfind("line " + std::to_string(c.line) + ": ", 0), 0u);
  }
  // Negative and fractional numbers are not counters.
  std::string negative = span_line(1, 0);
  // 15 is the length of "start_ns":1000, which is replaced whole, so the line reads "start_ns":-1.
  negative.replace(negative.find("\"start_ns\":1000"), 15, "\"start_ns\":-1");
  auto refused = convert_to_trace_events(kHeader + negative);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "member `start_ns` must be an unsigned integer");
}

}  // namespace
}  // namespace tovanel::trace
