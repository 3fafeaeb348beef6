// Session links, session codes and the keys derived from a code.
//
// A session code is a 128-bit secret written as 22 base58 characters. A link
// carries one code in one of four forms, tried in this order:
//   https://<kWebHost>/s#<code>   tovanel:session:<code>   session:<code>   <code>
// Everything that identifies and protects a session follows from its code:
// HKDF-SHA-256 gives an Ed25519 signing seed and an AES-256-GCM envelope key,
// and the session's identifier is the signing public key in lowercase hex.
// Nothing here does input or output; failures are store Errors of kind
// InvalidInput (parsing) or Corrupt (a refusal of the crypto library).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "store/error.h"

struct evp_pkey_st;

namespace tovanel::store {

// The service's public web host, the host of every web session link.
inline constexpr std::string_view kWebHost = "tovanel.app";
inline constexpr std::size_t kMaxSessionLink = 256;
inline constexpr std::size_t kSessionCodeLength = 22;

using SessionCode = std::array<std::uint8_t, 16>;  // most significant byte first

// Exactly 22 base58 characters; leading '1's are ordinary zero digits.
// "session code must be 22 base58 characters" for a wrong length or
// character, "invalid session code" when the value exceeds 128 bits.
[[nodiscard]] tl::expected<SessionCode, Error> parse_session_code(std::string_view text);

// Any of the four link forms; prefixes match byte for byte, case-sensitively,
// and nothing is trimmed. A text over 256 bytes is "invalid session link".
[[nodiscard]] tl::expected<SessionCode, Error> parse_session_link(std::string_view text);

// The 22-character text of a code (the inverse of parse_session_code).
[[nodiscard]] std::string format_session_code(const SessionCode& code);
// "https://tovanel.app/s#<code>".
[[nodiscard]] std::string session_web_link(const SessionCode& code);

// The keys of one session. Move-only; key material is wiped when the keys
// are destroyed.
class SessionKeys {
 public:
  using PublicKey = std::array<std::uint8_t, 32>;
  using SymmetricKey = std::array<std::uint8_t, 32>;

  // Deterministic for every code. The intermediate key (PRK) and the signing
  // seed are wiped before returning.
  [[nodiscard]] static tl::expected<SessionKeys, Error> derive(const SessionCode& code);

  SessionKeys(SessionKeys&&) noexcept = default;
  SessionKeys& operator=(SessionKeys&&) noexcept = default;
  ~SessionKeys();

  // The Ed25519 key pair (owned by this object).
  [[nodiscard]] evp_pkey_st* signing() const { return signing_.get(); }
  [[nodiscard]] const PublicKey& public_key() const { return public_key_; }
  // The AES-256-GCM key for the session's envelopes.
  [[nodiscard]] std::span<const std::uint8_t, 32> envelope_key() const { return envelope_; }
  // 64 lowercase hexadecimal characters of the public key.
  [[nodiscard]] std::string session_id() const;

 private:
  struct PkeyFree {
    void operator()(evp_pkey_st* p) const;
  };
  SessionKeys() = default;

  std::unique_ptr<evp_pkey_st, PkeyFree> signing_;
  PublicKey public_key_{};
  SymmetricKey envelope_{};
};

// The primitives the derivation is built from, exposed so that they can be
// checked against published test vectors.
namespace crypto {
// HKDF-Extract with HMAC-SHA-256.
[[nodiscard]] tl::expected<std::array<std::uint8_t, 32>, Error> hkdf_extract(
    std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm);
// HKDF-Expand with HMAC-SHA-256 into `out` (at most 255 * 32 bytes).
[[nodiscard]] tl::expected<void, Error> hkdf_expand(std::span<const std::uint8_t> prk,
                                                    std::span<const std::uint8_t> info,
                                                    std::span<std::uint8_t> out);
// The Ed25519 public key of a 32-byte seed.
[[nodiscard]] tl::expected<std::array<std::uint8_t, 32>, Error> ed25519_public_key(
    std::span<const std::uint8_t, 32> seed);
}  // namespace crypto

}  // namespace tovanel::store
