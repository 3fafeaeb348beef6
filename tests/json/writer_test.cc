/*
 * Checks the JSON writer's output. It writes compact text with keys in the order given, escapes
 * only what JSON requires and keeps UTF-8, replacing bad bytes. Doubles parse back to the same
 * value, non-finite doubles become null, and 64-bit integers are written exactly. Text parsed into
 * a Document and written again must parse to an equal value.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/document.h"

namespace tovanel::json {
namespace {

// The Writer supplies commas and colons between calls itself; "z" before "a" shows keys are not
// sorted.
TEST(Writer, WritesCompactlyInInsertionOrder) {
  std::string out;
  Writer w(out);
  w.begin_object();
  w.key("z");
  w.u64(1);
  w.key("a");
  w.begin_array();
  w.i64(-5);
  w.boolean(true);
  w.null();
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.end_array();
  w.key("s");
  w.string("x");
  w.end_object();
  EXPECT_EQ(out, R"({"z":1,"a":[-5,true,null,{},[]],"s":"x"})");
}

TEST(Writer, EscapesWhatJsonRequiresAndKeepsUtf8) {
  struct Case {
    std::string text;
    const char* json;
  } cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
      {std::string("nul\0in", 6), R"("nul\u0000in")"},
      {"é中😀", "\"é中😀\""},
      {"/", R"("/")"},
      {"bad\xff", "\"bad\xEF\xBF\xBD\""},
      {"cut\xE4\xB8", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    std::string out;
    write_string(out, c.text);
    EXPECT_EQ(out, c.json);
  }
}

// Integral values keep ".0" and -0.0 keeps its sign, so they read back as doubles; large exponents
// use e+ form.
TEST(Writer, DoublesReadBackExactlyAndNonFiniteIsNull) {
  struct Case {
    double v;
    const char* json;
  } cases[] = {
      {1.0, "1.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {1e300, "1e+300"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    std::string out;
    write_double(out, c.v);
    EXPECT_EQ(out, c.json);
  }
  // Includes the smallest subnormal and the largest finite double, which must parse back
  // bit-exact.
  for (double v : {0.1, 1.0 / 3, 5e-324, 1.7976931348623157e308, -2.5e-8}) {
    std::string out;
    write_double(out, v);
    auto doc = Document::parse(out);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->root().double_value(), v) << out;
  }
}

TEST(Writer, IntegersAreExact) {
  std::string out;
  Writer w(out);
  w.begin_array();
  // The extremes of both integer types must come out digit for digit, with no rounding through
  // double.
  w.u64(std::numeric_limits<std::uint64_t>::max());
  w.i64(std::numeric_limits<std::int64_t>::min());
  w.end_array();
  EXPECT_EQ(out, "[18446744073709551615,-9223372036854775808]");
}

TEST(Writer, ParsedValuesRoundTrip) {
  const char* texts[] = {
      R"({"a":[1,-2,3.5,-0.0,true,false,null],"b":{"c":"d\u0000e","c":"dup"},"":""})",
      R"([[[]],{},"é",18446744073709551615,-9223372036854775808,1e-7])",
  };
  for (const char* text : texts) {
    auto first = Document::parse(text);
    ASSERT_TRUE(first);
    std::string written = encode(first->root());
    auto second = Document::parse(written);
    ASSERT_TRUE(second) << written;
    EXPECT_EQ(first->root(), second->root()) << written;
    // Writing the reparsed value again gives identical text, so the output is stable.
    EXPECT_EQ(encode(second->root()), written);
  }
}

}  // namespace
}  // namespace tovanel::json
