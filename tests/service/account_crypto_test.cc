// The account cryptography and the texts people carry between devices.
#include "service/account/account_crypto.h"

#include <gtest/gtest.h>

#include <regex>

#include "service/account/account_codes.h"
#include "service/account/device_identity.h"
#include "service/base/hex_text.h"

namespace tovanel::service::testing {
namespace {

namespace ac = account_crypto;

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(AccountCrypto, ASealedKeyOpensOnlyForItsRecipientAndContext) {
  const ac::KeyPair recipient = ac::generate_key_pair();
  const ac::KeyPair other = ac::generate_key_pair();
  const std::string secret = "thirty-two bytes of account key!";
  auto sealed = ac::seal_to(recipient.public_key, bytes(secret), bytes("tnd1-code"));
  ASSERT_TRUE(sealed) << sealed.error();
  auto opened = ac::open_sealed(recipient.private_key, *sealed, bytes("tnd1-code"));
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(std::string(opened->begin(), opened->end()), secret);

  EXPECT_EQ(ac::open_sealed(other.private_key, *sealed, bytes("tnd1-code")).error(), ac::kWrongKey);
  EXPECT_EQ(ac::open_sealed(recipient.private_key, *sealed, bytes("tnd1-other")).error(),
            ac::kWrongKey);
  // Flipping one bit at the first byte, at byte 40 or at the last byte must make opening fail; any
  // error is accepted here, not only kWrongKey.
  for (std::size_t at : {std::size_t{0}, std::size_t{40}, sealed->size() - 1}) {
    auto altered = *sealed;
    altered[at] ^= 1;
    EXPECT_FALSE(ac::open_sealed(recipient.private_key, altered, bytes("tnd1-code"))) << at;
  }
  // A sealed value cut down to 59 bytes is refused as well, here even with an empty context.
  EXPECT_FALSE(ac::open_sealed(recipient.private_key, std::span(*sealed).first(59), {}));
}

TEST(AccountCrypto, ScryptMatchesThePublishedVectorAndBoundsItsParameters) {
  // The first half of the second published scrypt test vector (RFC 7914).
  auto key = ac::scrypt("password", bytes("NaCl"), {10, 8, 16});
  ASSERT_TRUE(key) << key.error();
  // 64 hex digits, so the derived key is 32 bytes long.
  EXPECT_EQ(hex(*key), "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162");
  // Read back from the shared network, parameters are bounded before use.
  for (const ac::ScryptParams& p :
       {ac::ScryptParams{21, 8, 1}, ac::ScryptParams{9, 8, 1}, ac::ScryptParams{20, 16, 1},
        ac::ScryptParams{15, 0, 1}, ac::ScryptParams{15, 8, 17}}) {
    // Each of these sets is refused before any derivation. They are read from the shared network,
    // so a bad set can never make the service run a larger derivation.
    EXPECT_FALSE(ac::scrypt("s", bytes("salt"), p)) << p.log_n << " " << p.r << " " << p.p;
  }
}

TEST(AccountCodes, SecretsReadBackLeniently) {
  const std::string secret = account_codes::recovery_secret();
  // Six dash-separated groups of four from an alphabet without I, L, O and U.
  ASSERT_TRUE(
      std::regex_match(secret, std::regex("([0-9A-HJKMNP-TV-Z]{4}-){5}[0-9A-HJKMNP-TV-Z]{4}")))
      << secret;
  std::string bare;
  for (char c : secret) {
    if (c != '-') bare += c;
  }
  EXPECT_EQ(account_codes::canonical_secret(secret), bare);
  struct Case {
    std::string_view typed;
    std::optional<std::string> canonical;
  } cases[] = {
      {"abcd efgh jkmn pqrs tvwx yz01", "ABCDEFGHJKMNPQRSTVWXYZ01"},
      {"oOiI-lL00-0000-0000-0000-0000", "001111000000000000000000"},
      {"ABCD-EFGH-JKMN-PQRS-TVWX-YZ0", std::nullopt},    // 23 symbols
      {"ABCD-EFGH-JKMN-PQRS-TVWX-YZ012", std::nullopt},  // 25
      {"ABCD-EFGH-JKMN-PQRS-TVWX-YZ0U", std::nullopt},   // U is not a symbol
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(account_codes::canonical_secret(c.typed), c.canonical) << c.typed;
}

TEST(AccountCodes, DeviceCodesAndSignInCodes) {
  const std::string code = account_codes::device_code();
  // The tnd1- prefix is followed by four groups of four lowercase letters and digits.
  EXPECT_TRUE(std::regex_match(code, std::regex("tnd1-([0-9a-z]{4}-){3}[0-9a-z]{4}"))) << code;
  // Surrounding spaces and tabs are trimmed, so a pasted code reads back as itself.
  EXPECT_EQ(account_codes::canonical_device_code(" " + code + "\t"), code);
  struct Case {
    std::string_view typed;
    std::optional<std::string> canonical;
  } cases[] = {
      {"TND1-AB12-CD34-EF56-GH78", "tnd1-ab12-cd34-ef56-gh78"},
      {"tnd2-ab12-cd34-ef56-gh78", std::nullopt},
      {"tnd1-ab12-cd34-ef56-gh7", std::nullopt},
      {"tnd1-ab12cd34-ef56-gh78-", std::nullopt},
      {"tnd1-ab12-cd34-ef56-gh7u", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(account_codes::canonical_device_code(c.typed), c.canonical) << c.typed;
  }
  // Twenty draws, each of which must be exactly eight digits.
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(std::regex_match(account_codes::sign_in_code(), std::regex("[0-9]{8}")));
  }
}

}  // namespace
}  // namespace tovanel::service::testing
