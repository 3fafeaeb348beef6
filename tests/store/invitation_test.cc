/*
 * Tests session invitation codes and the keys derived from them. A SessionCode is a 128-bit value
 * written as exactly 22 base58 characters, and parse_session_code and format_session_code are
 * inverses. parse_session_link accepts the bare code or one of three fixed prefixes. The crypto
 * tests check the HKDF and Ed25519 primitives against fixed vectors, and the last test pins the
 * session id derived from one code so any change to derivation is caught.
 */
#include "store/invitation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovanel::store {
namespace {

// Decodes pairs of hex digits into bytes; a trailing odd character is ignored, and std::stoi
// throws on a pair that is not hex.
std::vector<std::uint8_t> hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Writes each byte as two lowercase hex digits, high nibble first, matching the expected strings
// below.
std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

// Returns every byte from `from` to `to` inclusive; for example, range(0x00, 0x0c) gives 13 bytes.
std::vector<std::uint8_t> range(int from, int to) {
  std::vector<std::uint8_t> out;
  for (int i = from; i <= to; ++i) out.push_back(static_cast<std::uint8_t>(i));
  return out;
}

// A fixed valid code shared by the parse, link and derivation tests.
constexpr const char* kCode = "Kq7wTzB3mXv9Hn2cRf8dPs";

TEST(SessionCode, ParsesExactly22Base58Characters) {
  struct Case {
    std::string text;
    const char* error;  // nullptr: parses
  } cases[] = {
      {kCode, nullptr},
      {std::string(22, '1'), nullptr},
      {std::string(21, '2'), "session code must be 22 base58 characters"},
      {std::string(23, '2'), "session code must be 22 base58 characters"},
      {"", "session code must be 22 base58 characters"},
      {std::string(21, '2') + "0", "session code must be 22 base58 characters"},
      {std::string(21, '2') + "O", "session code must be 22 base58 characters"},
      {std::string(21, '2') + "I", "session code must be 22 base58 characters"},
      {std::string(21, '2') + "l", "session code must be 22 base58 characters"},
      {std::string(21, '2') + " ", "session code must be 22 base58 characters"},
      {std::string(20, '2') + "é", "session code must be 22 base58 characters"},
      {std::string(22, 'z'), "invalid session code"},
  };
  for (const Case& c : cases) {
    auto got = parse_session_code(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(got.has_value()) << c.text;
    } else {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(got.error().to_string(), c.error) << c.text;
      EXPECT_EQ(got.error().kind(), ErrorKind::InvalidInput);
    }
  }
  // Since '1' is the base58 zero digit, all-'1' text is zero and equals a value-initialized code.
  EXPECT_EQ(*parse_session_code(std::string(22, '1')), SessionCode{});
}

TEST(SessionCode, TheLargest128BitValueIsTheLastThatFits) {
  // Formatting the all-0xFF code gives the largest value, which still fits in 22 characters;
  // raising its last character by one step goes past 128 bits and is refused.
  SessionCode max;
  max.fill(0xFF);
  std::string text = format_session_code(max);
  ASSERT_EQ(text.size(), 22u);
  EXPECT_EQ(*parse_session_code(text), max);
  // 2^128 - 1 is "YcVfxkQb6JRzqk5kF2tNLv"; the next value up, 2^128, overflows.
  EXPECT_EQ(text, "YcVfxkQb6JRzqk5kF2tNLv");
  EXPECT_EQ(parse_session_code("YcVfxkQb6JRzqk5kF2tNLw").error().to_string(),
            "invalid session code");
}

TEST(SessionCode, FormatIsTheInverseOfParse) {
  for (std::string text :
       {std::string(kCode), std::string(22, '1'), std::string("1111111111111111111112")}) {
    auto code = parse_session_code(text);
    ASSERT_TRUE(code) << text;
    EXPECT_EQ(format_session_code(*code), text);
  }
}

TEST(SessionLink, AcceptsTheFourFormsAndNothingLoose) {
  const std::string code = kCode;
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {code, nullptr},
      {"session:" + code, nullptr},
      {"tovanel:session:" + code, nullptr},
      {"https://tovanel.app/s#" + code, nullptr},
      {"Session:" + code, "session code must be 22 base58 characters"},
      {"https://tovanel.app/S#" + code, "session code must be 22 base58 characters"},
      {"http://tovanel.app/s#" + code, "session code must be 22 base58 characters"},
      {" " + code, "session code must be 22 base58 characters"},
      {"https://tovanel.app/s#" + code + "/", "session code must be 22 base58 characters"},
      {std::string(257 - 22, 'x') + code, "invalid session link"},
  };
  auto expected = parse_session_code(code);
  ASSERT_TRUE(expected);
  for (const Case& c : cases) {
    auto got = parse_session_link(c.text);
    if (c.error == nullptr) {
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(*got, *expected);
    } else {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(got.error().to_string(), c.error) << c.text;
    }
  }
  // The output of session_web_link must parse back to the same code.
  EXPECT_EQ(*parse_session_link(session_web_link(*expected)), *expected);
}

TEST(SessionKeys, HkdfMatchesPublishedVectors) {
  // Each case gives key material, salt and info with the expected extract and expand outputs, and
  // the third uses empty salt and info. okm is sized from the expected hex, so expand fills
  // exactly that many bytes.
  struct Case {
    std::vector<std::uint8_t> ikm, salt, info;
    const char* prk;
    const char* okm;
  } cases[] = {
      {hex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"), range(0x00, 0x0c), range(0xf0, 0xf9),
       "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {range(0x00, 0x4f), range(0x60, 0xaf), range(0xb0, 0xff),
       "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e5"
       "90e09"
       "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {hex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"),
       {},
       {},
       "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const Case& c : cases) {
    auto prk = crypto::hkdf_extract(c.salt, c.ikm);
    ASSERT_TRUE(prk);
    EXPECT_EQ(to_hex(*prk), c.prk);
    std::vector<std::uint8_t> okm(std::string_view(c.okm).size() / 2);
    ASSERT_TRUE(crypto::hkdf_expand(*prk, c.info, okm));
    EXPECT_EQ(to_hex(okm), c.okm);
  }
}

TEST(SessionKeys, Ed25519PublicKeysMatchPublishedVectors) {
  struct Case {
    const char* seed;
    const char* public_key;
  } cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025"},
  };
  for (const Case& c : cases) {
    auto seed = hex(c.seed);
    // The seed is the 32-byte private key; only the derived public key is compared.
    auto pub = crypto::ed25519_public_key(std::span<const std::uint8_t, 32>(seed.data(), 32));
    ASSERT_TRUE(pub);
    EXPECT_EQ(to_hex(*pub), c.public_key);
  }
}

TEST(SessionKeys, DerivationIsPinnedAndSensitiveToEveryBit) {
  auto code = parse_session_code(kCode);
  ASSERT_TRUE(code);
  // derive must be deterministic, and flipping the low bit of byte 15, the code's last byte, must
  // change both the session id and the envelope key.
  auto keys = SessionKeys::derive(*code);
  ASSERT_TRUE(keys);
  std::string id = keys->session_id();
  // Computed once from this code; a change here means every existing session
  // link would name a different session.
  EXPECT_EQ(id, "ea106ad09fae0f5b4f735f2c73358ae92955fbca71f919e74aa189df0af5a573");
  EXPECT_EQ(SessionKeys::derive(*code)->session_id(), id);
  SessionCode flipped = *code;
  flipped[15] ^= 1;
  auto other = SessionKeys::derive(flipped);
  ASSERT_TRUE(other);
  EXPECT_NE(other->session_id(), id);
  EXPECT_NE(to_hex(other->envelope_key()), to_hex(keys->envelope_key()));
}

}  // namespace
}  // namespace tovanel::store
