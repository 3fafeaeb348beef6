/*
 * Tests the UTF-8 helpers. `floor_char_boundary` moves an offset back to the first byte of its
 * character and clamps it to the text length. `to_valid_utf8` repairs ill-formed input so that
 * `base::is_valid_utf8` accepts the result.
 */
#include "ui/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"

namespace tovanel::ui::text {
namespace {

TEST(TextUtf8, FloorCharBoundaryMovesBackToTheFirstByte) {
  const std::string text = "a\u00e9\u6f22\U0001F44D";  // 1 + 2 + 3 + 4 bytes
  const struct {
    std::size_t offset;
    std::size_t expected;
  } cases[] = {{0, 0}, {1, 1}, {2, 1},   {3, 3},   {4, 3},   {5, 3},
               {6, 6}, {9, 6}, {10, 10}, {11, 10}, {999, 10}};
  // Characters start at 0, 1, 3 and 6 in a 10-byte text. So 9, inside 👍, goes back to 6, while 11
  // and 999 clamp to 10.
  for (const auto& c : cases) {
    EXPECT_EQ(floor_char_boundary(text, c.offset), c.expected) << "offset " << c.offset;
  }
}

TEST(TextUtf8, IllFormedSequencesBecomeOneReplacementPerMaximalSubpart) {
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"plain \u00e9\U0001F600", "plain \u00e9\U0001F600"},
      {"a\xff"
       "b",
       "a\uFFFD"
       "b"},
      {"\xc3", "\uFFFD"},  // truncated at the end
      {"\xe6\xbc"
       "x",
       "\uFFFD"
       "x"},                                             // truncated 3-byte sequence is one subpart
      {"\xc0\xaf", "\uFFFD\uFFFD"},                      // overlong
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\x80\x80", "\uFFFD\uFFFD"},                      // stray continuations
  };
  for (const auto& c : cases) {
    // Input counts as valid exactly when repair leaves it unchanged.
    EXPECT_EQ(base::is_valid_utf8(c.input), c.input == c.expected);
    EXPECT_EQ(to_valid_utf8(c.input), c.expected);
    EXPECT_TRUE(base::is_valid_utf8(to_valid_utf8(c.input)));
  }
}

}  // namespace
}  // namespace tovanel::ui::text
