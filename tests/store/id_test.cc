/*
 * Checks Id, a 16-byte value whose text form is exactly 32 lowercase hexadecimal characters, two
 * per byte in byte order. Parsing and display are tested as inverses over every repeated byte
 * value, and parsing refuses any other text with one InvalidInput message. Ordering, equality and
 * hashing follow the bytes. In JSON an Id is a string of its text form with the same parse error,
 * and it serves as a map key written in ascending order.
 */
#include "store/id.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "json_helpers.h"

namespace tovanel::store {
namespace {

using testing::decode_error;

// Mixes digits, letters, zero and 0xff bytes so the byte checks below pin nibble order; characters
// 16 to 19, `00ff`, are bytes 8 and 9.
constexpr std::string_view kText = "0123456789abcdef00ff10a0b1c2d3e4";

TEST(Id, ParsesTheTextFormAndDisplaysItBack) {
  auto id = Id::parse(kText);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->to_string(), kText);
  EXPECT_EQ(id->bytes()[0], 0x01);
  EXPECT_EQ(id->bytes()[8], 0x00);
  EXPECT_EQ(id->bytes()[9], 0xff);
}

TEST(Id, DisplayKeepsLeadingZerosAndIsAlways32Characters) {
  Id::Bytes bytes{};
  bytes[0] = 5;
  // Byte 0 set to 5 displays as `05`, so each byte is padded to two characters.
  EXPECT_EQ(Id::from_bytes(bytes).to_string(), "05000000000000000000000000000000");
  bytes.fill(0xff);
  EXPECT_EQ(Id::from_bytes(bytes).to_string(), std::string(32, 'f'));
  // Every byte value survives display and parse.
  for (int b = 0; b < 256; ++b) {
    // Filling all sixteen bytes with each value from 0 to 255 covers every two-character pair.
    bytes.fill(static_cast<std::uint8_t>(b));
    const Id id = Id::from_bytes(bytes);
    ASSERT_EQ(id.to_string().size(), 32u);
    auto back = Id::parse(id.to_string());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, id);
  }
}

TEST(Id, RefusesEveryOtherText) {
  std::string upper(kText);
  upper[10] = 'A';
  std::string last_bad(kText);
  last_bad[31] = 'g';
  // The cases are wrong lengths (0, 31, 33 and 64 characters), an uppercase letter, a non-hex last
  // character, embedded NUL bytes and a leading space, and all give the same message.
  const std::string cases[] = {
      "",
      std::string(kText.substr(0, 31)),
      std::string(kText) + "0",
      upper,
      last_bad,
      std::string(16, '\0') + std::string(16, '0'),
      " " + std::string(kText.substr(1)),
      std::string(64, 'a'),  // a build id is not an Id
  };
  for (const std::string& text : cases) {
    auto id = Id::parse(text);
    ASSERT_FALSE(id) << text;
    EXPECT_EQ(id.error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(id.error().to_string(), "ID must contain 32 lowercase hexadecimal characters");
  }
}

TEST(Id, OrdersByBytesLikeItsText) {
  Id::Bytes low{};
  Id::Bytes high{};
  low[0] = 0x7f;
  // Bytes compare unsigned, so 0x7f sorts below 0x80, matching the text order where `7f` precedes
  // `80`.
  high[0] = 0x80;  // compared unsigned
  EXPECT_LT(Id::from_bytes(low), Id::from_bytes(high));
  EXPECT_LT(Id::from_bytes(low).to_string(), Id::from_bytes(high).to_string());
  low[15] = 1;
  // Bytes{0x7f} zero-fills the rest, so it differs from `low` only in its last byte.
  EXPECT_NE(Id::from_bytes(low), Id::from_bytes(Id::Bytes{0x7f}));
  // Hashing agrees with equality: the repeated Id collapses, leaving two entries.
  std::unordered_set<Id> set{Id::from_bytes(low), Id::from_bytes(high), Id::from_bytes(low)};
  EXPECT_EQ(set.size(), 2u);
}

TEST(IdJson, IsAStringOfTheTextForm) {
  auto id = testing::round_trip<Id>("\"" + std::string(kText) + "\"");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->to_string(), kText);

  EXPECT_EQ(decode_error<Id>("12"), "invalid type: integer `12`, expected a string");
  EXPECT_EQ(decode_error<Id>("null"), "invalid type: null, expected a string");
  std::string bad = "\"" + std::string(kText) + "\"";
  bad[5] = 'g';
  EXPECT_EQ(decode_error<Id>(bad), "ID must contain 32 lowercase hexadecimal characters");
  // The leading newline and spaces show that from_json's to_string appends a line and column to
  // the message, which decode_error leaves out.
  auto positioned = json::from_json<Id>("\n  \"abc\"");
  ASSERT_FALSE(positioned);
  EXPECT_EQ(positioned.error().to_string(),
            "ID must contain 32 lowercase hexadecimal characters at line 2 column 7");
}

TEST(IdJson, MapsAreWrittenInAscendingOrderAndRefuseBadOrRepeatedKeys) {
  const std::string a(32, 'a');
  const std::string b(32, 'b');
  const std::string zero(32, '0');
  // The keys arrive out of order and are written back sorted by Id: zeros first, then a, then b.
  auto map = json::from_json<std::map<Id, bool>>("{\"" + b + "\":true,\"" + zero + "\":false,\"" +
                                                 a + "\":true}");
  ASSERT_TRUE(map);
  EXPECT_EQ(json::to_json(*map), "{\"" + zero + "\":false,\"" + a + "\":true,\"" + b + "\":true}");

  using Map = std::map<Id, bool>;
  EXPECT_EQ(decode_error<Map>("{\"" + std::string(32, 'A') + "\":true}"),
            "ID must contain 32 lowercase hexadecimal characters");
  // A repeated key is refused, and the message names it in full.
  EXPECT_EQ(decode_error<Map>("{\"" + a + "\":true,\"" + a + "\":false}"),
            "duplicate field `" + a + "`");
  EXPECT_EQ(decode_error<Map>("[]"), "invalid type: sequence, expected a map");
  EXPECT_EQ(decode_error<Map>("{\"" + a + "\":1}"),
            "invalid type: integer `1`, expected a boolean");
}

}  // namespace
}  // namespace tovanel::store
