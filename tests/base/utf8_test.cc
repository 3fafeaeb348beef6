#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tovanel::base {
namespace {

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const std::string ascii(17, 'a');  // longer than two eight-byte strides
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {std::string("nul\0inside", 10), true},
      {"\xc3\xa9", true},          // U+00E9
      {"\xe2\x82\xac", true},      // U+20AC
      {"\xf0\x9f\x98\x80", true},  // U+1F600
      {"\xed\x9f\xbf", true},      // U+D7FF, just below the surrogates
      {"\xee\x80\x80", true},      // U+E000, just above them
      {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
      {ascii + "\xc3\xa9" + ascii + "\xf0\x9f\x98\x80" + ascii, true},
      {"\x80", false},              // lone continuation byte
      {"\xc3", false},              // truncated at the end
      {"\xe2\x82", false},          // truncated three-byte sequence
      {"\xc0\xaf", false},          // overlong '/'
      {"\xc1\xbf", false},          // overlong
      {"\xe0\x9f\xbf", false},      // overlong three-byte form
      {"\xf0\x8f\xbf\xbf", false},  // overlong four-byte form
      {"\xed\xa0\x80", false},      // U+D800, a surrogate
      {"\xf4\x90\x80\x80", false},  // U+110000
      {"\xf5\x80\x80\x80", false},  // lead byte beyond the range
      {"\xff", false},
      {"\xc3\x28", false},          // second byte not a continuation
      {"\xe2\x82\x28", false},      // third byte not a continuation
      {"\xf0\x9f\x98\x28", false},  // fourth byte not a continuation
      // A bad byte at every position of a word the ASCII skip reads whole.
      {ascii + "\xff", false},
      {std::string(8, 'a') + "\x80" + std::string(7, 'a'), false},
      {std::string(15, 'a') + "\x80" + std::string(8, 'a'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
  }
}

TEST(ValidUtf8Prefix, StopsAtTheFirstIllFormedSequence) {
  struct Case {
    std::string text;
    std::size_t prefix;
  };
  const std::string ascii(17, 'a');
  const Case cases[] = {
      {"", 0},
      {ascii, 17},
      {ascii + "\xff", 17},
      {"\xc3\xa9\xc3", 2},
      {"a\xe2\x82\xac" + ascii + "\xed\xa0\x80" + ascii, 21},
      {std::string(9, 'b') + "\xc3\xa9" + "\x80", 11},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valid_utf8_prefix(c.text), c.prefix) << ::testing::PrintToString(c.text);
  }
}

// The length of an ill-formed sequence is its maximal subpart: callers
// replace exactly that many bytes with one U+FFFD, or report it.
TEST(ReadUtf8Sequence, NamesTheSequenceOrItsMaximalIllFormedSubpart) {
  struct Case {
    std::string bytes;
    std::size_t length;
    Utf8Status status;
  };
  const Case cases[] = {
      {"a", 1, Utf8Status::valid},
      {"\xc3\xa9z", 2, Utf8Status::valid},
      {"\xe2\x82\xac", 3, Utf8Status::valid},
      {"\xf4\x8f\xbf\xbf", 4, Utf8Status::valid},
      {"\x80", 1, Utf8Status::invalid},
      {"\xc0\x80", 1, Utf8Status::invalid},          // overlong: refused at the lead
      {"\xe0\x80\x80", 1, Utf8Status::invalid},      // overlong: refused at the second byte
      {"\xed\xa0\x80", 1, Utf8Status::invalid},      // surrogate
      {"\xf4\x90\x80\x80", 1, Utf8Status::invalid},  // above U+10FFFF
      {"\xe2\x82"
       "A",
       2, Utf8Status::invalid},
      {"\xf0\x9f\x98"
       "A",
       3, Utf8Status::invalid},
      {"\xc3", 1, Utf8Status::truncated},
      {"\xf0\x9f\x98", 3, Utf8Status::truncated},
      {"\xf0\x9f"
       "A",
       2, Utf8Status::invalid},  // near the end, a wrong byte still wins
      {"\xf0\x80", 1, Utf8Status::invalid},
  };
  for (const Case& c : cases) {
    const auto* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
    const Utf8Sequence read = read_utf8_sequence(p, p + c.bytes.size());
    EXPECT_EQ(read.length, c.length) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(read.status, c.status) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(utf8_sequence_length(p, p + c.bytes.size()),
              c.status == Utf8Status::valid ? c.length : 0);
  }
}

}  // namespace
}  // namespace tovanel::base
