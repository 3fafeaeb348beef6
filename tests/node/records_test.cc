/*
 * Checks JSON decoding and encoding of the node's records: change tokens, log cursors and
 * presentations. Most tests decode a text with json::from_json, check fields, encode with
 * json::to_json and compare texts, so both directions and member order are covered together.
 * Refusals are compared as whole error texts, line and column included. Presentation decoding is
 * also run twice on the same text, once through from_json and once through a parsed Document and
 * Codec, and both runs must give the same outcome.
 */
#include "node/records.h"

#include <gtest/gtest.h>

#include <string>

namespace tovanel::node {
namespace {

// A fixed session record, pasted unchanged into every presentation text so that cases differ only
// in the members after it.
constexpr std::string_view kSession =
    R"({"id":"s1","selector":{"kind":"exact","build_id":"b1"},"resolved_build_id":"b1",)"
    R"("root_volume":"00000000000000000000000000000001","session_volume":"00000000000000000000000000000002",)"
    R"("creator":"00000000000000000000000000000003","update_authority":"creator"})";

// update_member is inserted after availability and must bring its own leading comma, or be empty
// to leave the update out.
std::string presentation(std::string_view update_member) {
  return R"({"session":)" + std::string(kSession) +
         R"(,"view":[84,78,86,50],"logs":["one","two"],"invitation":"link","availability":"ready")" +
         std::string(update_member) + "}";
}

TEST(Records, ChangeTokenAndLogCursorRoundTrip) {
  const std::string token = R"({"generation":"00112233445566778899aabbccddeeff","sequence":42})";
  auto got = json::from_json<ChangeToken>(token);
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(got->sequence, 42u);
  EXPECT_EQ(got->generation.to_string(), "00112233445566778899aabbccddeeff");
  // The output equals the input text exactly, so the encoder writes generation before sequence and
  // the id in lowercase.
  EXPECT_EQ(json::to_json(*got), token);

  // Members by name, unknown ones ignored.
  auto cursor = json::from_json<LogCursor>(R"({"next":7,"x":null,"service":"svc","instance":1})");
  ASSERT_TRUE(cursor) << cursor.error().to_string();
  // The output order (service, instance, next) is not the input's, so encoding follows the
  // record's member order; the unknown "x" leaves no trace.
  EXPECT_EQ(json::to_json(*cursor), R"({"service":"svc","instance":1,"next":7})");
}

TEST(Records, RefusalTexts) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Columns point at the last character read: 49 is the closing brace where sequence was missed,
  // 20 the closing quote of the short id, 24 the closing quote of the second "sequence" key, and 4
  // the final l of null.
  const Case cases[] = {
      {R"({"generation":"00112233445566778899aabbccddeeff"})",
       "missing field `sequence` at line 1 column 49"},
      {R"({"generation":"0011","sequence":1})",
       "ID must contain 32 lowercase hexadecimal characters at line 1 column 20"},
      {R"({"sequence":1,"sequence":2,"generation":"00112233445566778899aabbccddeeff"})",
       "duplicate field `sequence` at line 1 column 24"},
      {"null", "invalid type: null, expected struct ChangeToken at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto got = json::from_json<ChangeToken>(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().to_string(), c.error) << c.text;
  }
}

TEST(Records, PresentationKeepsTheUpdateObjectAndReadsItsTexts) {
  // The update is kept as a general JSON object. kind, message and build_id are read from it as
  // texts, and other members, here "extra" with nested values, are carried along.
  auto got = json::from_json<Presentation>(presentation(
      R"(,"update": {"kind":"consent", "message":"Review", "build_id":"b2", "extra":[1, {"a":null}]})"));
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(got->session.id, "s1");
  EXPECT_EQ(got->view, (Bytes{84, 78, 86, 50}));
  EXPECT_EQ(got->logs, (std::vector<std::string>{"one", "two"}));
  ASSERT_TRUE(got->update);
  EXPECT_EQ(got->update->kind(), "consent");
  EXPECT_EQ(got->update->message(), "Review");
  EXPECT_EQ(got->update->build_id(), "b2");
  // Written back compactly, unknown members of the update included.
  const std::string expected = presentation(
      R"(,"update":{"kind":"consent","message":"Review","build_id":"b2","extra":[1,{"a":null}]})");
  // Encoding drops the spaces and keeps "extra" inside the update; decoding that output again
  // gives an equal Presentation.
  EXPECT_EQ(json::to_json(*got), expected);
  auto again = json::from_json<Presentation>(expected);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *got);
}

TEST(Records, PresentationUpdateShapes) {
  // Missing and null are both "no update"; an update whose members are not
  // texts is still an update, with those readings absent.
  for (std::string_view member : {"", R"(,"update":null)"}) {
    // Both inputs encode with an explicit "update":null, so an absent update is written out, not
    // left out.
    auto got = json::from_json<Presentation>(presentation(member));
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_FALSE(got->update);
    EXPECT_EQ(json::to_json(*got), presentation(R"(,"update":null)"));
  }
  // kind is a number, so the accessors give nothing while the update itself is still present.
  auto odd = json::from_json<Presentation>(presentation(R"(,"update":{"kind":1})"));
  ASSERT_TRUE(odd) << odd.error().to_string();
  ASSERT_TRUE(odd->update);
  EXPECT_FALSE(odd->update->kind());
  EXPECT_FALSE(odd->update->message());

  // A present update must be an object; a string is refused outright.
  auto text = json::from_json<Presentation>(presentation(R"(,"update":"soon")"));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "invalid type: string \"soon\", expected a map");

  // The session record keeps its own strictness.
  std::string extra = presentation("");
  // Inserts an unknown "x" into the session record before update_authority. Unknown members are
  // refused there, though the log cursor and the update object accept them.
  extra.replace(extra.find(R"("update_authority")"), 0, R"("x":1,)");
  auto strict = json::from_json<Presentation>(extra);
  ASSERT_FALSE(strict);
  EXPECT_NE(strict.error().message.find("unknown field `x`"), std::string::npos);
}

// The reading json::from_json does (the view packed) against the plain one
// (every item a value, then decoded): the same presentation or the same
// error, position included.
std::string generic_outcome(const std::string& text) {
  // A syntax error ends the plain path at the parse, before any decoding is tried.
  auto doc = json::Document::parse(text);
  if (!doc) return doc.error().to_string();
  json::Decoder d(*doc);
  auto got = json::Codec<Presentation>::decode(d, doc->root());
  // Both helpers reduce the result to one string, either the encoded presentation or the error
  // text, so a single comparison covers success and failure alike.
  return got ? json::to_json(*got) : got.error().to_string();
}

std::string packed_outcome(const std::string& text) {
  auto got = json::from_json<Presentation>(text);
  return got ? json::to_json(*got) : got.error().to_string();
}

// logs defaults to a valid one-item list; a case can pass a bad one to make two members fail at
// once.
std::string with_view(std::string_view view, std::string_view logs = R"(["one"])") {
  return R"({"session":)" + std::string(kSession) + R"(,"view":)" + std::string(view) +
         R"(,"logs":)" + std::string(logs) + R"(,"invitation":"link","availability":"ready"})";
}

TEST(Records, PresentationViewReadsLikeThePlainPath) {
  // Exactly one member of Presentation is read packed.
  EXPECT_EQ(json::parse_options_for<Presentation>().packed_members.size(), 1u);
  struct Case {
    std::string text;
    std::string error;  // empty: decodes
  };
  // Views start on a line of their own, so positions do not depend on what
  // comes before them.
  const Case cases[] = {
      {with_view("[]"), ""},
      {with_view("[\n7,\n 8 ,\t9\r\n]"), ""},
      {with_view("[\n1,256]"), "invalid value: integer `256`, expected u8 at line 2 column 5"},
      {with_view("[\n-1]"), "invalid value: integer `-1`, expected u8 at line 2 column 2"},
      {with_view("[\n1.0]"), "invalid type: floating point `1.0`, expected u8 at line 2 column 3"},
      {with_view("[\n\"1\"]"), "invalid type: string \"1\", expected u8 at line 2 column 3"},
      {with_view("[\n[1]]"), "invalid type: sequence, expected u8 at line 2 column 3"},
      {with_view("\n{}"), "invalid type: map, expected a sequence at line 2 column 2"},
      {with_view("[\n1,]"), "trailing comma at line 2 column 3"},
      {with_view("[\n01]"), "invalid number at line 2 column 2"},
      // Of two bad members the first in table order is reported.
      {with_view("[\n300]", "5"), "invalid value: integer `300`, expected u8 at line 2 column 3"},
      {with_view("[1]", "\n5"),
       "invalid type: integer `5`, expected a sequence at line 2 column 1"},
  };
  for (const Case& c : cases) {
    const std::string packed = packed_outcome(c.text);
    EXPECT_EQ(packed, generic_outcome(c.text)) << c.text;
    // A decoded presentation encodes to text starting with '{', which no error text does, so a
    // success is told from an unexpected error.
    if (c.error.empty()) {
      EXPECT_EQ(packed.front(), '{') << packed;
    } else {
      EXPECT_EQ(packed, c.error) << c.text;
    }
  }
  // Spaces, tabs and \r\n between items are all skipped, and the values come out as 7, 8, 9 in
  // order.
  auto spaced = json::from_json<Presentation>(with_view("[\n7,\n 8 ,\t9\r\n]"));
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->view, (Bytes{7, 8, 9}));
}

// Builds the view until its text reaches 4 MiB. Item i is (i*37+11) mod 256: 11, 48 and 85 for the
// first three, and 14 at i=7. The values therefore have one, two or three digits.
TEST(Records, AFourMebibytePresentationReadsItsWholeView) {
  Bytes view;
  std::string text = "[";
  while (text.size() < 4 * 1024 * 1024) {
    const auto b = static_cast<std::uint8_t>((view.size() * 37 + 11) % 256);
    if (!view.empty()) text += ',';
    text += std::to_string(b);
    view.push_back(b);
  }
  text += "]";
  auto got = json::from_json<Presentation>(with_view(text));
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(got->view, view);
  // The same large text must also give an identical outcome on the plain path.
  EXPECT_EQ(packed_outcome(with_view(text)), generic_outcome(with_view(text)));
}

}  // namespace
}  // namespace tovanel::node
