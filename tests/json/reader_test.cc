/*
 * Checks Document::parse and what it builds. The cases cover member order and duplicates, typed
 * lookups on members, integer kinds at the 64-bit edges, escapes and UTF-8 checks in strings, and
 * raw source spans. They also cover parse errors with their positions, the nesting limit, moves
 * and clones, and position_in. Errors are compared as whole strings, so the message and the line
 * and column are both fixed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json/document.h"
#include "json/writer.h"

namespace tovanel::json {
namespace {

// Parses text that must be valid; on failure, the expectation reports the input along with the
// parser's error text.
Document parse_ok(std::string_view text) {
  auto doc = Document::parse(text);
  EXPECT_TRUE(doc.has_value()) << text << ": " << (doc ? "" : doc.error().to_string());
  return std::move(*doc);
}

// Members keep every duplicate key in input order; only find resolves a duplicate, and it takes
// the first.
TEST(Reader, ObjectsKeepInputOrderAndDuplicates) {
  Document doc = parse_ok(R"({"b":1,"a":2,"b":3})");
  auto members = doc.root().members();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].key(), "b");
  EXPECT_EQ(members[1].key(), "a");
  EXPECT_EQ(members[2].key(), "b");
  EXPECT_EQ(members[2].value.uint_value(), 3u);
  EXPECT_EQ(doc.root().find("b")->uint_value(), 1u);  // first wins for lookups
}

// Typed lookups return nullopt, or nullptr for objects, both for a missing key and for a key of
// the wrong kind. Because "s" appears twice, lookups see only the first "s", a string:
// string_member gives "x" and bool_member gives nullopt despite the later 1.
TEST(Reader, TypedMemberLookupsTellMissingFromWrongKind) {
  Document doc = parse_ok(R"({"s":"x","e":"","b":false,"t":true,"o":{},"n":null,"s":1})");
  const Value& root = doc.root();
  EXPECT_EQ(root.string_member("s"), std::optional<std::string_view>("x"));
  EXPECT_EQ(root.string_member("e"), std::optional<std::string_view>(""));
  EXPECT_EQ(root.string_member("b"), std::nullopt);
  EXPECT_EQ(root.string_member("missing"), std::nullopt);
  EXPECT_EQ(root.bool_member("b"), std::optional<bool>(false));
  EXPECT_EQ(root.bool_member("t"), std::optional<bool>(true));
  EXPECT_EQ(root.bool_member("n"), std::nullopt);
  EXPECT_EQ(root.bool_member("s"), std::nullopt);
  EXPECT_NE(root.object_member("o"), nullptr);
  EXPECT_EQ(root.object_member("n"), nullptr);
  // Not an object: nothing is found.
  EXPECT_EQ(root.find("s")->string_member("s"), std::nullopt);
}

// A non-negative integer that fits u64 is UInt and a negative one that fits i64 is Int. Anything
// else becomes Double, including one past either limit, -0, fractions and exponents. Keeping -0 as
// a Double preserves its sign bit.
TEST(Reader, IntegersAreExactAcrossTheFull64BitRanges) {
  struct Case {
    const char* text;
    Kind kind;
  } cases[] = {
      {"0", Kind::UInt},
      {"18446744073709551615", Kind::UInt},
      {"18446744073709551616", Kind::Double},
      {"-1", Kind::Int},
      {"-9223372036854775808", Kind::Int},
      {"-9223372036854775809", Kind::Double},
      {"-0", Kind::Double},
      {"1.0", Kind::Double},
      {"1e2", Kind::Double},
  };
  for (const Case& c : cases) {
    Document doc = parse_ok(c.text);
    EXPECT_EQ(doc.root().kind(), c.kind) << c.text;
  }
  EXPECT_EQ(parse_ok("18446744073709551615").root().uint_value(), 18446744073709551615u);
  EXPECT_EQ(parse_ok("-9223372036854775808").root().int_value(), INT64_MIN);
  EXPECT_TRUE(std::signbit(parse_ok("-0").root().double_value()));
}

TEST(Reader, StringsDecodeEscapesAndSurrogatePairs) {
  Document doc = parse_ok(R"(["a\"b\\c\/\b\f\n\r\t", "\u00e9\u4e2d\ud83d\ude00", "é中😀"])");
  auto items = doc.root().items();
  EXPECT_EQ(items[0].string(), "a\"b\\c/\b\f\n\r\t");
  EXPECT_EQ(items[1].string(), "é中😀");
  EXPECT_EQ(items[2].string(), "é中😀");
}

// raw returns the exact source slice: the spelling "1.50e1" and the inner spaces survive, but the
// whitespace around the root does not.
TEST(Reader, RawSpanIsTheExactSourceText) {
  Document doc = parse_ok(" {\"id\" : 1.50e1 , \"x\":[ 1 ,2 ]} ");
  EXPECT_EQ(doc.raw(*doc.root().find("id")), "1.50e1");
  EXPECT_EQ(doc.raw(*doc.root().find("x")), "[ 1 ,2 ]");
  EXPECT_EQ(doc.raw(doc.root()), "{\"id\" : 1.50e1 , \"x\":[ 1 ,2 ]}");
}

TEST(Reader, ErrorsCarryTheirTextAndPosition) {
  struct Case {
    std::string text;
    const char* expected;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
      {"\"\xC3\x28\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xC0\xAF\"", "invalid UTF-8 in string at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
      {"{\n  \"a\": trux\n}", "expected ident at line 2 column 11"},
  };
  for (const Case& c : cases) {
    auto doc = Document::parse(c.text);
    ASSERT_FALSE(doc.has_value()) << c.text;
    EXPECT_EQ(doc.error().to_string(), c.expected) << c.text;
  }
}

// Underflow quietly gives zero, unlike 1e400, which overflows and is refused as out of range.
TEST(Reader, TinyNumbersUnderflowToZero) {
  EXPECT_EQ(parse_ok("1e-400").root().double_value(), 0.0);
}

// Exactly kMaxDepth levels parse and one more is refused by message; a million open braces must
// fail cleanly rather than recurse without bound.
TEST(Reader, NestingIsBoundedWithoutExhaustingTheStack) {
  std::string ok = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_TRUE(Document::parse(ok).has_value());
  std::string deep = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
  auto doc = Document::parse(deep);
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error().message, "recursion limit exceeded");
  std::string hostile(1'000'000, '{');
  EXPECT_FALSE(Document::parse(hostile).has_value());
}

// After the move and the clone, both documents must compare equal and encode to the original text,
// even though the source string has been overwritten in between.
TEST(Reader, DocumentsSurviveMovesAndClones) {
  std::string text = R"({"short":"s","list":[1,2,{"k":"v"}]})";
  auto parsed = Document::parse(text);
  ASSERT_TRUE(parsed);
  Document moved = std::move(*parsed);
  text.assign(text.size(), 'x');  // the document must not refer to the caller's text
  Document copy = moved.clone();
  EXPECT_EQ(copy.root(), moved.root());
  EXPECT_EQ(encode(moved.root()), R"({"short":"s","list":[1,2,{"k":"v"}]})");
}

TEST(Reader, PositionCountsBytesAfterTheLastLineBreak) {
  EXPECT_EQ(position_in("ab\ncd", 0), (Position{1, 0}));
  EXPECT_EQ(position_in("ab\ncd", 3), (Position{2, 0}));
  EXPECT_EQ(position_in("ab\ncd", 5), (Position{2, 2}));
  EXPECT_EQ(position_in("ab\ncd", 99), (Position{2, 2}));
}

}  // namespace
}  // namespace tovanel::json
