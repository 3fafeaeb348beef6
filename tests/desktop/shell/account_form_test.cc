/*
 * Checks the account form's text rules. email accepts a trimmed address with one @ and non-empty
 * sides, email_code accepts only exactly eight ASCII digits, and trim strips Unicode White_Space
 * at both ends and leaves everything else.
 */
#include "desktop/shell/account_form.h"

#include <gtest/gtest.h>

#include <string>

namespace tovanel::desktop {
namespace {

TEST(AccountFormTest, EmailRule) {
  struct Case {
    std::string text;
    bool valid;
  };
  const std::string long_local(250, 'a');
  // The byte bound counts the untrimmed text: the last case trims to the same 254 bytes that pass
  // two lines above, yet fails because it is 256 bytes as given. Inner white space, control
  // characters and malformed UTF-8 all fail, while white space at the ends is trimmed first.
  const Case cases[] = {
      {"a@b", true},
      {"  a@b\t", true},
      {"\xE2\x80\x83"
       "a@b"
       "\xE3\x80\x80",
       true},  // em space, ideographic space
      {"first.last@example", true},
      {"", false},
      {"ab", false},
      {"@b", false},
      {"a@", false},
      {"  a@  ", false},
      {"a@b@c", false},
      {"a b@c", false},
      {"a@b\xC2\xA0"
       "c",
       false},  // no-break space inside
      {"a\x01@b", false},
      {"a@b\xC2\x80", false},               // U+0080: control, not white space
      {"a@b\xC2\x85", true},                // U+0085 is white space too: trimmed
      {"a@\xFF", false},                    // malformed UTF-8
      {long_local + "@b", true},            // 252 bytes
      {long_local + "xx@b", true},          // 254 bytes
      {long_local + "xxx@b", false},        // 255 bytes
      {"  " + long_local + "xx@b", false},  // 256 bytes before trimming
  };
  for (const Case& c : cases) {
    EXPECT_EQ(account_form::email(c.text), c.valid) << '"' << c.text << '"';
  }
}

TEST(AccountFormTest, EmailCodeIsEightAsciiDigits) {
  struct Case {
    std::string text;
    bool valid;
  };
  // No trimming here: a leading or trailing space fails, and digits outside ASCII do not count.
  const Case cases[] = {
      {"12345678", true},
      {"00000000", true},
      {"1234567", false},
      {"123456789", false},
      {"12345678 ", false},
      {" 12345678", false},
      {"1234567a", false},
      // Eight full-width digits.
      {"\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96\xEF\xBC\x97"
       "\xEF\xBC\x98",
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(account_form::email_code(c.text), c.valid) << '"' << c.text << '"';
  }
}

TEST(AccountFormTest, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(account_form::trim("  a b \n"), "a b");
  EXPECT_EQ(account_form::trim("\xE3\x80\x80x\xE2\x80\xA8"), "x");
  EXPECT_EQ(account_form::trim("   "), "");
  EXPECT_EQ(account_form::trim(""), "");
  // Zero-width space is not White_Space; malformed bytes stay.
  EXPECT_EQ(account_form::trim("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");
  // The lone byte survives while the plain spaces around it are removed.
  EXPECT_EQ(account_form::trim(" \xFF "), "\xFF");
}

}  // namespace
}  // namespace tovanel::desktop
