// The cryptography of accounts and devices, over OpenSSL 3:
// - X25519 key pairs (each device has one; each account has one whose
//   private half is what recovery restores);
// - sealing a secret to a device's public key (ephemeral X25519, HKDF-SHA-256,
//   AES-256-GCM), for approving a device;
// - scrypt, the memory-hard derivation of a key from a recovery secret, and
//   AES-256-GCM under it for the recovery backup.
//
// Failures are messages; a wrong key or altered bytes fail `open_sealed` and
// `decrypt` with kWrongKey rather than returning garbage.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "service/base/outcome.h"

namespace tovanel::service {

// An X25519 public key: an account's, or a device's.
using PublicKey = std::array<std::uint8_t, 32>;

}  // namespace tovanel::service

namespace tovanel::service::account_crypto {

using PrivateKey = std::array<std::uint8_t, 32>;
using SymmetricKey = std::array<std::uint8_t, 32>;

inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::string_view kWrongKey = "the key does not open these bytes";

struct KeyPair {
  PrivateKey private_key{};
  PublicKey public_key{};
};

struct ScryptParams {
  std::int64_t log_n = 15;  // N = 32768: 32 MiB with r = 8
  std::int64_t r = 8;
  std::int64_t p = 1;

  friend bool operator==(const ScryptParams&, const ScryptParams&) = default;
};

// Parameters read back from the network are bounded before use: at most
// 2^20 iterations, 1 GiB of memory and p <= 16.
[[nodiscard]] bool acceptable(const ScryptParams& params);

[[nodiscard]] KeyPair generate_key_pair();
// The key pair derived (HKDF-SHA-256) from `from` and `info`: the same
// inputs always give the same pair.
[[nodiscard]] Result<KeyPair> derive_key_pair(const PrivateKey& from,
                                              std::span<const std::uint8_t> info);
[[nodiscard]] Result<PublicKey> public_key(const PrivateKey& key);

// ephemeral public key (32) | nonce (12) | ciphertext | tag (16).
[[nodiscard]] Result<std::vector<std::uint8_t>> seal_to(const PublicKey& recipient,
                                                        std::span<const std::uint8_t> plain,
                                                        std::span<const std::uint8_t> context);
[[nodiscard]] Result<std::vector<std::uint8_t>> open_sealed(const PrivateKey& recipient,
                                                            std::span<const std::uint8_t> sealed,
                                                            std::span<const std::uint8_t> context);

[[nodiscard]] Result<SymmetricKey> scrypt(std::string_view secret,
                                          std::span<const std::uint8_t> salt,
                                          const ScryptParams& params);

// Ciphertext followed by the tag.
[[nodiscard]] Result<std::vector<std::uint8_t>> encrypt(const SymmetricKey& key,
                                                        std::span<const std::uint8_t> nonce,
                                                        std::span<const std::uint8_t> plain,
                                                        std::span<const std::uint8_t> context);
[[nodiscard]] Result<std::vector<std::uint8_t>> decrypt(const SymmetricKey& key,
                                                        std::span<const std::uint8_t> nonce,
                                                        std::span<const std::uint8_t> sealed,
                                                        std::span<const std::uint8_t> context);

}  // namespace tovanel::service::account_crypto
