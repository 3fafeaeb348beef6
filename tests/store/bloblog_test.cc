/*
 * Tests that a bloblog Cursor keeps a well-formed 132-character text unchanged, and that
 * Cursor::parse and JSON decoding both reject bad shapes and versions other than "01" with the
 * same InvalidInput message.
 */
#include "store/bloblog.h"

#include <gtest/gtest.h>

#include "json_helpers.h"

namespace tovanel::store {
namespace {

using testing::decode_error;

// Adds JSON string quotes with no escaping, which is enough for these test texts.
std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

TEST(Cursor, KeepsAValidCursorUnchanged) {
  // 2 + 65 + 65 = 132 characters, so both the letter run and the digit run must pass.
  const std::string text = "01" + std::string(65, 'a') + std::string(65, '9');
  ASSERT_EQ(text.size(), 132u);
  auto cursor = testing::round_trip<Cursor>(quoted(text));
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->text(), text);
}

TEST(Cursor, RefusesMalformedTextsAndOtherVersions) {
  const std::string body(130, 'f');
  struct Case {
    std::string text;
    std::string_view message;
  };
  const Case cases[] = {
      {"02" + body, "invalid bloblog cursor version"},
      {"ff" + body, "invalid bloblog cursor version"},
      {"01" + body.substr(1), "invalid bloblog cursor"},
      {"01" + body + "0", "invalid bloblog cursor"},
      {"01" + body.substr(1) + "A", "invalid bloblog cursor"},
      {"0A" + body, "invalid bloblog cursor"},  // shape is checked before the version
      {"", "invalid bloblog cursor"},
  };
  for (const Case& c : cases) {
    auto parsed = Cursor::parse(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(parsed.error().to_string(), c.message);
    // The JSON decoder must report the same message as parse.
    EXPECT_EQ(decode_error<Cursor>(quoted(c.text)), c.message);
  }
  // A non-string JSON value fails the type check before any cursor parsing.
  EXPECT_EQ(decode_error<Cursor>("1"), "invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace tovanel::store
