/*
 * Converts session codes between their 22-character base58 text and 16 big-endian bytes, strips
 * link prefixes, and derives a session's keys from a code. Derivation runs HKDF-Extract with a
 * fixed salt label over the code, then two HKDF-Expand calls with distinct labels to get an
 * Ed25519 seed and an envelope key. Both steps go through one OpenSSL HKDF helper that reports any
 * library refusal as Corrupt. Key buffers live in Wiped or in SessionKeys, whose destructors
 * cleanse them on every exit path.
 */
#include "store/invitation.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

namespace tovanel::store {

namespace {

constexpr std::string_view kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Maps each byte to its base58 digit value, or -1 for bytes outside the alphabet; for example '1'
// is 0, 'A' is 9 and 'z' is 57. It is built at compile time, so parsing costs one lookup per
// character.
constexpr auto kDigit = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return t;
}();

// The salt for extract and the info strings for the two expands; changing any of them changes
// every derived key and every session identifier.
constexpr std::string_view kSaltLabel = "app.tovanel.session.v1";
constexpr std::string_view kSigningLabel = "app.tovanel.session.signing.v1";
constexpr std::string_view kEnvelopeLabel = "app.tovanel.session.envelope.v1";
constexpr std::string_view kAppPrefix = "tovanel:session:";
constexpr std::string_view kBarePrefix = "session:";

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Wipes a key buffer when it goes out of scope, whatever the path out.
template <std::size_t N>
struct Wiped {
  std::array<std::uint8_t, N> bytes{};
  ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};

// Runs OpenSSL's HKDF over SHA-256 in the given mode (extract-only or expand-only) and writes
// out.size() bytes. Empty salt or info spans are left out of the parameter list rather than passed
// as zero-length strings. Every failure, from fetching the algorithm to deriving, becomes Corrupt.
tl::expected<void, Error> hkdf(int mode, std::span<const std::uint8_t> key,
                               std::span<const std::uint8_t> salt,
                               std::span<const std::uint8_t> info, std::span<std::uint8_t> out) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr);
  if (kdf == nullptr) return tl::unexpected(Error::corrupt());
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf));
  EVP_KDF_free(kdf);
  if (!ctx) return tl::unexpected(Error::corrupt());
  char digest[] = "SHA256";
  // OSSL_PARAM takes non-const pointers but only reads octet strings.
  auto octets = [](const char* name, std::span<const std::uint8_t> s) {
    return OSSL_PARAM_construct_octet_string(name, const_cast<std::uint8_t*>(s.data()), s.size());
  };
  // Six slots: digest, mode, key, optional salt, optional info and the end marker.
  OSSL_PARAM params[6];
  std::size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
  params[n++] = octets(OSSL_KDF_PARAM_KEY, key);
  if (!salt.empty()) params[n++] = octets(OSSL_KDF_PARAM_SALT, salt);
  if (!info.empty()) params[n++] = octets(OSSL_KDF_PARAM_INFO, info);
  params[n] = OSSL_PARAM_construct_end();
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
    return tl::unexpected(Error::corrupt());
  }
  return {};
}

}  // namespace

// Reads the 22 characters as one base58 number, most significant digit first, then stores it
// big-endian in 16 bytes.
tl::expected<SessionCode, Error> parse_session_code(std::string_view text) {
  if (text.size() != kSessionCodeLength) {
    return tl::unexpected(Error::invalid_input("session code must be 22 base58 characters"));
  }
  unsigned __int128 value = 0;
  for (char c : text) {
    int digit = kDigit[static_cast<unsigned char>(c)];
    if (digit < 0) {
      return tl::unexpected(Error::invalid_input("session code must be 22 base58 characters"));
    }
    // Twenty-two base58 digits reach about 2^128.9, so some well-formed texts exceed 128 bits; the
    // overflow builtins catch that instead of letting the value wrap.
    if (__builtin_mul_overflow(value, 58u, &value) ||
        __builtin_add_overflow(value, static_cast<unsigned>(digit), &value)) {
      return tl::unexpected(Error::invalid_input("invalid session code"));
    }
  }
  SessionCode code{};
  // The lowest byte goes to index 15, so code[0] is the most significant; for example value 258
  // gives code[14] = 1 and code[15] = 2.
  for (int i = 15; i >= 0; --i) {
    code[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0xFF);
    value >>= 8;
  }
  return code;
}

tl::expected<SessionCode, Error> parse_session_link(std::string_view text) {
  // Length is checked before any prefix is stripped, so an overlong text is a link error; a known
  // prefix followed by a bad code gives the code's own error instead.
  if (text.size() > kMaxSessionLink) {
    return tl::unexpected(Error::invalid_input("invalid session link"));
  }
  std::string web_prefix = "https://" + std::string(kWebHost) + "/s#";
  // The first matching prefix wins and the rest must be exactly a code; a text with no known
  // prefix is tried as a bare code.
  for (std::string_view prefix : {std::string_view(web_prefix), kAppPrefix, kBarePrefix}) {
    if (text.starts_with(prefix)) return parse_session_code(text.substr(prefix.size()));
  }
  return parse_session_code(text);
}

std::string format_session_code(const SessionCode& code) {
  unsigned __int128 value = 0;
  // Rebuilds the 128-bit value big-endian, then writes base58 digits from the right; since 2^128
  // is below 58^22, all 22 places always suffice, and small values keep leading '1's, so all-zero
  // bytes give twenty-two '1's.
  for (std::uint8_t b : code) value = (value << 8) | b;
  std::string out(kSessionCodeLength, '1');
  for (std::size_t i = kSessionCodeLength; i-- > 0;) {
    out[i] = kAlphabet[static_cast<std::size_t>(value % 58)];
    value /= 58;
  }
  return out;
}

std::string session_web_link(const SessionCode& code) {
  return "https://" + std::string(kWebHost) + "/s#" + format_session_code(code);
}

void SessionKeys::PkeyFree::operator()(evp_pkey_st* p) const {
  EVP_PKEY_free(p);
}

// Only the envelope key is cleansed here; the signing key is released through PkeyFree.
SessionKeys::~SessionKeys() {
  OPENSSL_cleanse(envelope_.data(), envelope_.size());
}

tl::expected<SessionKeys, Error> SessionKeys::derive(const SessionCode& code) {
  Wiped<32> prk;
  // The code is the input key material and the salt label is the salt; the result is copied into a
  // Wiped buffer, and the copy left inside the expected is cleansed at once.
  auto extracted = crypto::hkdf_extract(bytes_of(kSaltLabel), code);
  if (!extracted) return tl::unexpected(extracted.error());
  prk.bytes = *extracted;
  OPENSSL_cleanse(extracted->data(), extracted->size());

  Wiped<32> seed;
  SessionKeys keys;
  // The seed and the envelope key come from the same PRK with different info labels, so one code
  // yields two independent keys.
  if (auto r = crypto::hkdf_expand(prk.bytes, bytes_of(kSigningLabel), seed.bytes); !r) {
    return tl::unexpected(r.error());
  }
  if (auto r = crypto::hkdf_expand(prk.bytes, bytes_of(kEnvelopeLabel), keys.envelope_); !r) {
    return tl::unexpected(r.error());
  }
  keys.signing_.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.bytes.data(),
                                                   seed.bytes.size()));
  if (!keys.signing_) return tl::unexpected(Error::corrupt());
  std::size_t len = keys.public_key_.size();
  if (EVP_PKEY_get_raw_public_key(keys.signing_.get(), keys.public_key_.data(), &len) != 1 ||
      len != keys.public_key_.size()) {
    return tl::unexpected(Error::corrupt());
  }
  // The envelope key must be usable as an AES-256-GCM key.
  EVP_CIPHER* gcm = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  bool fits = gcm != nullptr && EVP_CIPHER_get_key_length(gcm) == 32;
  EVP_CIPHER_free(gcm);
  if (!fits) return tl::unexpected(Error::corrupt());
  return keys;
}

std::string SessionKeys::session_id() const {
  // Each of the 32 public-key bytes becomes two hex digits, high nibble first.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (std::uint8_t b : public_key_) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

namespace crypto {

tl::expected<std::array<std::uint8_t, 32>, Error> hkdf_extract(std::span<const std::uint8_t> salt,
                                                               std::span<const std::uint8_t> ikm) {
  std::array<std::uint8_t, 32> prk{};
  // An empty salt means a salt of zeros, which OpenSSL applies when none is
  // given.
  if (auto r = hkdf(EVP_KDF_HKDF_MODE_EXTRACT_ONLY, ikm, salt, {}, prk); !r) {
    return tl::unexpected(r.error());
  }
  return prk;
}

tl::expected<void, Error> hkdf_expand(std::span<const std::uint8_t> prk,
                                      std::span<const std::uint8_t> info,
                                      std::span<std::uint8_t> out) {
  // Expand takes no salt; the empty salt span keeps it out of the parameters.
  return hkdf(EVP_KDF_HKDF_MODE_EXPAND_ONLY, prk, {}, info, out);
}

tl::expected<std::array<std::uint8_t, 32>, Error> ed25519_public_key(
    std::span<const std::uint8_t, 32> seed) {
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()),
      EVP_PKEY_free);
  std::array<std::uint8_t, 32> pub{};
  std::size_t len = pub.size();
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &len) != 1 || len != 32) {
    return tl::unexpected(Error::corrupt());
  }
  return pub;
}

}  // namespace crypto

}  // namespace tovanel::store
