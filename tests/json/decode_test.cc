/*
 * Checks the typed side of the JSON codec: decoding scalars, optionals and vectors with from_json,
 * joining names with one_of, collecting record fields against a StructShape, and matching string
 * variants. Every failure is compared as its whole text, line and column included, so both the
 * wording and the reported position are fixed by these tests. The helpers decode_error and
 * collect_error reduce a decode to the text the assertions compare.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "json/codec.h"

namespace tovanel::json {
namespace {

// Gives the error text of a decode that must fail; if it succeeds, the expectation reports the
// input and an empty string comes back, so the caller's comparison fails too.
template <class T>
std::string decode_error(std::string_view text) {
  auto got = from_json<T>(text);
  EXPECT_FALSE(got.has_value()) << text;
  return got ? std::string() : got.error().to_string();
}

// The column is the last byte of the offending value: "null" gives 4, "\"x\"" gives 3, and in
// "[1,256]" the 256 spans columns 4 to 6, so 6.
TEST(Decode, ScalarErrorsUseTheWireWording) {
  EXPECT_EQ(decode_error<std::string>("null"),
            "invalid type: null, expected a string at line 1 column 4");
  EXPECT_EQ(decode_error<std::string>("true"),
            "invalid type: boolean `true`, expected a string at line 1 column 4");
  EXPECT_EQ(decode_error<std::uint32_t>("\"x\""),
            "invalid type: string \"x\", expected u32 at line 1 column 3");
  EXPECT_EQ(decode_error<std::uint32_t>("1.5"),
            "invalid type: floating point `1.5`, expected u32 at line 1 column 3");
  // 4294967296 is one past the u32 maximum: a well-formed integer that does not fit is an invalid
  // value, not an invalid type.
  EXPECT_EQ(decode_error<std::uint32_t>("4294967296"),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 10");
  EXPECT_EQ(decode_error<std::uint64_t>("-1"),
            "invalid value: integer `-1`, expected u64 at line 1 column 2");
  // 9223372036854775808 is one past the i64 maximum, so it fails even though it would fit a u64.
  EXPECT_EQ(decode_error<std::int64_t>("9223372036854775808"),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
  EXPECT_EQ(decode_error<std::vector<std::uint8_t>>("[1,256]"),
            "invalid value: integer `256`, expected u8 at line 1 column 6");
  EXPECT_EQ(decode_error<std::vector<std::string>>("{}"),
            "invalid type: map, expected a sequence at line 1 column 2");
  EXPECT_EQ(decode_error<bool>("[\n]"),
            "invalid type: sequence, expected a boolean at line 2 column 1");
}

TEST(Decode, ParseErrorsPassThroughWithPositions) {
  EXPECT_EQ(decode_error<std::string>("\"a"), "EOF while parsing a string at line 1 column 2");
}

// An absent optional is written and read as null, and NaN is written as null; reading null as a
// double gives NaN back rather than an error.
TEST(Decode, OptionalIsNullWhenAbsentAndNanSurvivesAsNull) {
  auto none = from_json<std::optional<std::string>>("null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(to_json(std::optional<std::string>("x")), "\"x\"");
  EXPECT_EQ(to_json(std::nan("")), "null");
  auto back = from_json<double>("null");
  ASSERT_TRUE(back);
  EXPECT_TRUE(std::isnan(*back));
}

// No names give an empty string, one is backticked alone, two are joined with "or", and three or
// more get the "one of" prefix and commas.
TEST(Decode, OneOfFormatsLikeTheWire) {
  std::array<std::string_view, 3> names{"a", "b", "c"};
  EXPECT_EQ(one_of(std::span(names).first(0)), "");
  EXPECT_EQ(one_of(std::span(names).first(1)), "`a`");
  EXPECT_EQ(one_of(std::span(names).first(2)), "`a` or `b`");
  EXPECT_EQ(one_of(names), "one of `a`, `b`, `c`");
}

// Both shapes share one field list and differ only in how unknown keys are handled.
constexpr std::array<std::string_view, 3> kPairFields{"id", "selector", "resolved_build_id"};
constexpr StructShape kStrict{"Pair", kPairFields, UnknownFields::Refuse};
constexpr StructShape kLenient{"Pair", kPairFields, UnknownFields::Ignore};

// Collects the fields, then requires each in shape order, so a missing field is reported by
// require and not by collect; "ok" means every field was present.
std::string collect_error(std::string_view text, const StructShape& shape) {
  auto doc = Document::parse(text);
  EXPECT_TRUE(doc);
  Decoder d(*doc);
  auto fields = FieldValues::collect(d, doc->root(), shape);
  if (!fields) return fields.error().to_string();
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    auto v = fields->require(i);
    if (!v) return v.error().to_string();
  }
  return "ok";
}

// Objects match by name in any order, and arrays by position with exactly as many items as fields.
// The missing-field case points at the closing brace, which is column 21 of a 21-byte text. The
// duplicate and unknown-key cases point at the end of the offending key.
TEST(Decode, RecordFieldsFromObjectsAndArrays) {
  struct Case {
    const char* text;
    const StructShape* shape;
    const char* expected;
  } cases[] = {
      {R"({"selector":1,"id":2,"resolved_build_id":3})", &kStrict, "ok"},
      {R"([1,2,3])", &kStrict, "ok"},
      {R"({"id":1,"selector":2})", &kStrict,
       "missing field `resolved_build_id` at line 1 column 21"},
      {R"({"id":1,"id":2})", &kStrict, "duplicate field `id` at line 1 column 12"},
      {R"({"id":1,"x":2})", &kStrict,
       "unknown field `x`, expected one of `id`, `selector`, `resolved_build_id` at line 1 column "
       "11"},
      {R"({"id":1,"x":2,"selector":2,"resolved_build_id":3})", &kLenient, "ok"},
      {R"([1,2])", &kStrict,
       "invalid length 2, expected struct Pair with 3 elements at line 1 column 5"},
      {R"("s")", &kStrict, "invalid type: string \"s\", expected struct Pair at line 1 column 3"},
  };
  // Prints the input text with any mismatch, so the failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(collect_error(c.text, *c.shape), c.expected) << c.text;
}

// The position is the end of the 7-byte quoted "other", and the allowed tags are joined as one_of
// joins two names.
TEST(Decode, StringVariantsNameTheAllowedTags) {
  constexpr std::array<std::string_view, 2> names{"creator", "deployment"};
  auto doc = Document::parse("\"other\"");
  Decoder d(*doc);
  auto got = string_variant(d, doc->root(), names, "enum UpdateAuthority");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().to_string(),
            "unknown variant `other`, expected `creator` or `deployment` at line 1 column 7");
}

}  // namespace
}  // namespace tovanel::json
