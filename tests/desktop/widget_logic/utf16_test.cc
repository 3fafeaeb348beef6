#include "desktop/widget_logic/utf16.h"

#include <gtest/gtest.h>

namespace tovanel::desktop::text_editor {
namespace {

using ui::text::ByteRange;

TEST(Utf16, RangeToUtf8) {
  const std::string emoji = "\xF0\x9F\x98\x80";         // U+1F600: 4 bytes, 2 UTF-16 units
  const std::string mixed = "a\xC3\xA9" + emoji + "z";  // a é 😀 z
  struct Case {
    std::string text;
    std::size_t a;
    std::size_t b;
    ByteRange expected;
  };
  const Case cases[] = {
      {emoji, 1, 1, {4, 4}},                          // inside the surrogate pair rounds up
      {emoji, 0, 2, {0, 4}}, {mixed, 2, 4, {3, 7}},   // é is one unit, the emoji two
      {mixed, 4, 2, {3, 7}},                          // ends in either order
      {mixed, 3, 3, {7, 7}}, {mixed, 4, 99, {7, 8}},  // past the end gives the length
      {"", 0, 3, {0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(utf16_range_to_utf8(c.text, c.a, c.b), c.expected) << c.a << ".." << c.b;
  EXPECT_EQ(utf16_offset(mixed, 7), 4u);
  EXPECT_EQ(utf16_offset(mixed, 5), 2u);  // inside the emoji: not reached yet
}

TEST(Utf16, AccessibilityOffsetsCountCharacters) {
  const std::string text =
      "a\xC3\xA9"
      "b";
  EXPECT_EQ(accessibility_offset(text, 0), 0u);
  EXPECT_EQ(accessibility_offset(text, 2), 3u);
  EXPECT_EQ(accessibility_offset(text, 3), 4u);
  EXPECT_EQ(accessibility_offset(text, 4), std::nullopt);
  EXPECT_EQ(character_count(text, 3), 2u);
}

TEST(Utf16, LineBreaksAreStripped) {
  EXPECT_EQ(strip_line_breaks("a\r\nb\nc\r"), "abc");
}

}  // namespace
}  // namespace tovanel::desktop::text_editor
