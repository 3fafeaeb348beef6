/*
 * Checks the forwarded-links wire format. encode_forwarded_links writes a count, then each link as
 * a length and its bytes. ForwardedLinksReader takes those bytes in any pieces and answers More,
 * Complete or Refused.
 */
#include "desktop/shell/forwarded_links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovanel::desktop {
namespace {

using State = ForwardedLinksReader::State;

// Four bytes, lowest first: 258 becomes 0x02, 0x01, 0x00, 0x00.
std::string u32(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF),
          static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 24 & 0xFF)};
}

// Feeds `bytes` in pieces of `piece` bytes, stopping at the first answer.
State feed(ForwardedLinksReader& reader, const std::string& bytes, std::size_t piece) {
  State state = State::More;
  // The last piece may be shorter than piece; substr clips it to what is left.
  for (std::size_t at = 0; at < bytes.size() && state == State::More; at += piece) {
    state = reader.feed(std::string_view(bytes).substr(at, piece));
  }
  return state;
}

TEST(ForwardedLinks, ReadsWhatIsSentInPiecesOfAnySize) {
  const std::vector<std::string> links{"tovanel:session:abc", "", std::string(300, 'x')};
  const std::string message = encode_forwarded_links(links);
  // Piece sizes of 1, 3 and 7 split the four-byte fields across feeds, and the empty link puts a
  // zero length in the middle.
  for (std::size_t piece : {1u, 3u, 4u, 7u, 1000u}) {
    SCOPED_TRACE(piece);
    ForwardedLinksReader reader;
    EXPECT_EQ(feed(reader, message, piece), State::Complete);
    EXPECT_EQ(reader.take(), links);
  }
}

TEST(ForwardedLinks, RefusesWhatBreaksABound) {
  const std::string big(kMaxForwardedLinkBytes + 1, 'y');
  struct Case {
    const char* name;
    std::string bytes;
    State expected;
  } cases[] = {
      {"no links", u32(0), State::Complete},
      {"too many links", u32(kMaxForwardedLinks + 1), State::Refused},
      {"link too long", u32(1) + u32(kMaxForwardedLinkBytes + 1), State::Refused},
      {"bytes after the end", u32(1) + u32(1) + "ab", State::Refused},
      {"cut short", u32(2) + u32(1) + "a", State::More},
  };
  // Fed whole: one link of one byte followed by a second byte is refused as trailing data, while a
  // count of two with only one link leaves the reader wanting More.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForwardedLinksReader reader;
    EXPECT_EQ(feed(reader, c.bytes, c.bytes.size()), c.expected);
  }
  // The sender cuts to the same bounds, so what it sends is always taken.
  std::vector<std::string> many(kMaxForwardedLinks + 3, big);
  ForwardedLinksReader reader;
  EXPECT_EQ(feed(reader, encode_forwarded_links(many), 4096), State::Complete);
  const auto taken = reader.take();
  ASSERT_EQ(taken.size(), kMaxForwardedLinks);
  EXPECT_EQ(taken.front().size(), kMaxForwardedLinkBytes);
}

}  // namespace
}  // namespace tovanel::desktop
