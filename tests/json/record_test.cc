/*
 * Tests the record codec built from a member table. Encoding writes a JSON object with keys in
 * table order, each value through the member type's codec or the one given with member_with.
 * Decoding accepts that object and, unless the rules refuse it, a positional array. Two records
 * share one table: kLenient keeps the default rules, and kStrict refuses unknown keys and the
 * array form and counts an omitted optional as missing. The helpers wrap a Writer or a parsed
 * Document and Decoder around a record, so each test compares plain text or error messages; the
 * last test covers StringEnum and internal_tag.
 */
#include "json/record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tovanel::json {
namespace {

// Writes a count as a decimal string, so that a test can tell whether the
// table's codec or the member type's own Codec was used.
struct DecimalText {
  // The count goes out through std::to_string, so 42 is written as the JSON string "42" and not as
  // an integer.
  static void encode(Writer& w, std::uint64_t v) { w.string(std::to_string(v)); }
  // Only strings of ASCII digits are accepted: a non-string fails as an invalid type, and any
  // other character fails as an invalid value. Both errors are built by the Decoder, so their
  // messages carry the value's position. An empty string decodes to 0.
  static Decoded<std::uint64_t> decode(const Decoder& d, const Value& v) {
    if (!v.is_string()) return tl::unexpected(d.invalid_type(v, "a decimal string"));
    std::uint64_t out = 0;
    for (char c : v.string()) {
      if (c < '0' || c > '9') return tl::unexpected(d.invalid_value(v, "a decimal string"));
      // Worked example: "42" gives 0*10+4 = 4, then 4*10+2 = 42.
      out = out * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return out;
  }
};

// Has one member of each kind a record handles: a required string, an optional, a member with its
// own codec and a fixed-size byte array.
struct Sample {
  std::string name;
  std::optional<std::string> note;
  std::uint64_t count = 0;
  std::array<std::uint8_t, 2> tag{};
  // The defaulted equality compares all four members, so a round trip can be checked on whole
  // values.
  friend bool operator==(const Sample&, const Sample&) = default;
};

// Table order sets the order of keys written and the positions in the array form. count and tag
// are coded by DecimalText and ByteArrayCodec<2> instead of their types' own codecs.
constexpr auto kMembers = std::tuple{member("name", &Sample::name), member("note", &Sample::note),
                                     member_with<DecimalText>("count", &Sample::count),
                                     member_with<ByteArrayCodec<2>>("tag", &Sample::tag)};

// Empty braces give the default rules, which the tests below show accept unknown keys and the
// array form, and treat an omitted optional as absent.
constexpr auto kLenient = record<Sample>("Sample", {}, kMembers);
constexpr auto kStrict = record<Sample>("Sample",
                                        {.unknown = UnknownFields::Refuse,
                                         .array = ArrayForm::Refuse,
                                         .omitted_optional = OmittedOptional::Missing},
                                        kMembers);

// The parameter is a reference to a constexpr record, so one helper serves both kLenient and
// kStrict.
template <const auto& R>
std::string encode(const Sample& s) {
  std::string out;
  Writer w(out);
  R.encode(w, s);
  return out;
}

template <const auto& R>
Decoded<Sample> decode(std::string_view text) {
  auto doc = Document::parse(text);
  EXPECT_TRUE(doc) << text;
  // A parse failure has already failed the test above; converting it keeps the return type a
  // Decoded value.
  if (!doc) return tl::unexpected(from_parse_error(doc.error()));
  return R.decode(Decoder(*doc), doc->root());
}

// Returns the full message, including line and column. It is empty only when decoding unexpectedly
// succeeded, which the EXPECT_FALSE has already recorded.
template <const auto& R>
std::string decode_error(std::string_view text) {
  auto got = decode<R>(text);
  EXPECT_FALSE(got) << text;
  return got ? std::string() : got.error().to_string();
}

TEST(Record, WritesEveryMemberInTableOrderThroughItsCodec) {
  const Sample s{"a", std::nullopt, 42, {1, 255}};
  // An empty note is written as null rather than left out.
  const std::string text = R"({"name":"a","note":null,"count":"42","tag":[1,255]})";
  EXPECT_EQ(encode<kLenient>(s), text);
  // Decoding with kStrict shows the written text meets even the strict rules: every key is known
  // and note is present.
  auto back = decode<kStrict>(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, s);
  // Error columns point at the last character of the offending value. Here column 34 is the "2" of
  // 42. For the short tag below, column 45 is the closing bracket of [1].
  EXPECT_EQ(decode_error<kLenient>(R"({"name":"a","note":null,"count":42,"tag":[1,2]})"),
            "invalid type: integer `42`, expected a decimal string at line 1 column 34");
  EXPECT_EQ(decode_error<kLenient>(R"({"name":"a","note":null,"count":"1","tag":[1]})"),
            "invalid length 1, expected an array of length 2 at line 1 column 45");
}

TEST(Record, OmittedOptionalIsAbsentOnlyWhereTheRulesSaySo) {
  const std::string text = R"({"tag":[0,0],"count":"7","name":"n"})";
  // Keys arrive in a different order from the table and note is left out; kLenient accepts both.
  auto got = decode<kLenient>(text);
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(*got, (Sample{"n", std::nullopt, 7, {0, 0}}));
  // Column 36 is the object's closing brace, where the absence is detected.
  EXPECT_EQ(decode_error<kStrict>(text), "missing field `note` at line 1 column 36");
  // Other members stay required either way.
  EXPECT_EQ(decode_error<kLenient>(R"({"name":"n","tag":[0,0]})"),
            "missing field `count` at line 1 column 24");
}

TEST(Record, UnknownKeysAndTheArrayFormFollowTheRules) {
  const std::string extra = R"({"name":"n","x":1,"note":"t","count":"1","tag":[0,0]})";
  EXPECT_TRUE(decode<kLenient>(extra));
  EXPECT_EQ(
      decode_error<kStrict>(extra),
      "unknown field `x`, expected one of `name`, `note`, `count`, `tag` at line 1 column 15");

  // The array form is positional: "n", "t", "3" and [4,5] fill name, note, count and tag in table
  // order.
  const std::string array = R"(["n","t","3",[4,5]])";
  auto got = decode<kLenient>(array);
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(*got, (Sample{"n", "t", 3, {4, 5}}));
  // Three elements against four members is a length error and not a missing field.
  EXPECT_EQ(decode_error<kLenient>(R"(["n","t","3"])"),
            "invalid length 3, expected struct Sample with 4 elements at line 1 column 13");
  EXPECT_EQ(decode_error<kStrict>(array),
            "invalid type: sequence, expected struct Sample at line 1 column 19");
  // A bare integer is neither an object nor an array, so it is refused as the wrong type for the
  // whole struct.
  EXPECT_EQ(decode_error<kLenient>("7"),
            "invalid type: integer `7`, expected struct Sample at line 1 column 1");
}

// Taken together, the expectations show that bad values win over missing members. Between two bad
// values, count's error is given although tag's 256 comes first in the text, matching count's
// earlier place in the table.
TEST(Record, BadValuesAreReportedBeforeMissingMembers) {
  // `name` comes first in the table but is missing; the bad `tag` wins.
  EXPECT_EQ(decode_error<kLenient>(R"({"tag":[256,0],"count":"x"})"),
            "invalid value: string \"x\", expected a decimal string at line 1 column 26");
  EXPECT_EQ(decode_error<kLenient>(R"({"tag":[256,0],"count":"1"})"),
            "invalid value: integer `256`, expected u8 at line 1 column 11");
  EXPECT_EQ(decode_error<kLenient>(R"({"tag":[1,0],"count":"1"})"),
            "missing field `name` at line 1 column 25");
}

enum class Color : std::uint8_t { Red, DarkBlue };
// Names map to enumerators by position: Red is "red" and DarkBlue is "dark-blue".
constexpr StringEnum<Color, 2> kColor{"Color", {"red", "dark-blue"}};
constexpr std::array<std::string_view, 2> kShapes{"circle", "square"};

TEST(Record, StringEnumsAndInternalTags) {
  std::string out;
  Writer w(out);
  kColor.encode(w, Color::DarkBlue);
  EXPECT_EQ(out, "\"dark-blue\"");
  auto doc = Document::parse(R"(["red","blue",1])");
  ASSERT_TRUE(doc);
  const Decoder d(*doc);
  const auto items = doc->root().items();
  // These calls use .message, not to_string, so the expected strings carry no position suffix.
  EXPECT_EQ(kColor.decode(d, items[0]), Color::Red);
  EXPECT_EQ(kColor.decode(d, items[1]).error().message,
            "unknown variant `blue`, expected `red` or `dark-blue`");
  EXPECT_EQ(kColor.decode(d, items[2]).error().message,
            "invalid type: integer `1`, expected enum Color");

  // Returns the chosen variant's index as text, or the error message, so each case below is one
  // comparison.
  const auto tag = [](std::string_view text) {
    auto parsed = Document::parse(text);
    EXPECT_TRUE(parsed) << text;
    auto got = internal_tag(Decoder(*parsed), parsed->root(), "Shape", "type", kShapes);
    return got ? std::to_string(*got) : got.error().message;
  };
  // Other keys such as "r" are ignored, and "square" is index 1 of kShapes.
  EXPECT_EQ(tag(R"({"r":1,"type":"square"})"), "1");
  // The duplicate key is reported, not the unknown "cube" that comes first.
  EXPECT_EQ(tag(R"({"type":"cube","type":"circle"})"), "duplicate field `type`");
  EXPECT_EQ(tag(R"({"kind":"circle"})"), "missing field `type`");
  EXPECT_EQ(tag(R"({"type":0})"), "invalid type: integer `0`, expected variant identifier");
  EXPECT_EQ(tag(R"({"type":"cube"})"), "unknown variant `cube`, expected `circle` or `square`");
  // Only an object can carry the tag; an array is refused as a type error that names the enum.
  EXPECT_EQ(tag("[]"), "invalid type: sequence, expected internally tagged enum Shape");
}

}  // namespace
}  // namespace tovanel::json
