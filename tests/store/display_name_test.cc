#include <gtest/gtest.h>

#include <string>

#include "store/account/record.h"

namespace tovanel::store {
namespace {

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(DisplayName, AcceptsOneTo256BytesWithoutSurroundingSpaceOrControls) {
  const std::string accepted[] = {
      "a",
      "Ada Lovelace",
      repeat("a", 256),
      repeat("\u20AC", 85),  // 85 three-byte characters: 255 bytes
      "a\u200Db",            // zero-width joiner is a format character, not a control
      "\U0001F642",          // a four-byte character
      "x\u00A0y",            // no-break space inside
  };
  for (const std::string& name : accepted) EXPECT_TRUE(validate_display_name(name)) << name;
}

TEST(DisplayName, RefusesWithTheOneMessage) {
  const std::string refused[] = {
      "",
      repeat("a", 257),
      repeat("\u20AC", 86),  // 258 bytes
      " a",
      "a ",
      "\ta",
      "a\n",
      "\u00A0a",   // no-break space (White_Space) at the start
      "a\u3000",   // ideographic space at the end
      "a\u2028",   // line separator at the end
      "a\tb",      // control inside
      "a\u0085b",  // a control, though also White_Space
      std::string("a\0b", 3),
      "a\x7F!",
      "a\u009Fb",
      "a\xFF!",         // not UTF-8
      "a\xC3",          // truncated sequence
      "a\xED\xA0\x80",  // encoded surrogate
  };
  for (const std::string& name : refused) {
    auto result = validate_display_name(name);
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(result.error().to_string(),
              "display name must contain 1\u2013256 UTF-8 bytes without surrounding whitespace "
              "or control characters");
    EXPECT_EQ(result.error().to_string().size(), 98u);
  }
}

}  // namespace
}  // namespace tovanel::store
