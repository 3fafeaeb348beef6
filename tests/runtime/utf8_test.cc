#include "runtime/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tovanel::runtime {
namespace {

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {std::string("nul\0inside", 10), true},
      {"\xc3\xa9", true},                   // U+00E9
      {"\xe2\x82\xac", true},               // U+20AC
      {"\xf0\x9f\x98\x80", true},           // U+1F600
      {"\xed\x9f\xbf", true},               // U+D7FF, just below the surrogates
      {"\xf4\x8f\xbf\xbf", true},           // U+10FFFF
      {"\x80", false},                      // lone continuation byte
      {"\xc3", false},                      // truncated at the end
      {"\xe2\x82", false},                  // truncated three-byte sequence
      {"\xc0\xaf", false},                  // overlong '/'
      {"\xc1\xbf", false},                  // overlong
      {"\xe0\x9f\xbf", false},              // overlong three-byte form
      {"\xf0\x8f\xbf\xbf", false},          // overlong four-byte form
      {"\xed\xa0\x80", false},              // U+D800, a surrogate
      {"\xf4\x90\x80\x80", false},          // U+110000
      {"\xf5\x80\x80\x80", false},          // lead byte beyond the range
      {"\xff", false},
      {"\xc3\x28", false},                  // second byte not a continuation
      {"\xe2\x82\x28", false},              // third byte not a continuation
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace tovanel::runtime
