/*
 * Implements the header's primitives over OpenSSL's EVP interfaces. Each handle is owned by a
 * unique_ptr with a matching free functor, so every early return releases it. seal_to and
 * open_sealed share agree, which runs X25519, then HKDF with both public keys as the salt; the
 * resulting key goes to encrypt and decrypt, which run AES-256-GCM with caller-supplied associated
 * data. scrypt only runs on parameters that acceptable admits, and derives the key for the
 * recovery backup.
 */
#include "service/account/account_crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

#include "service/base/random_ids.h"
#include "store/invitation.h"

namespace tovanel::service::account_crypto {

namespace {

// Deleters that let unique_ptr free each kind of OpenSSL handle on every return path.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct KdfFree {
  void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
};
struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Reported when the library itself fails. This keeps those failures apart from kWrongKey, which
// means the bytes do not open.
constexpr std::string_view kCryptoFailure = "the cryptographic library failed";
// The HKDF info for seal keys. Changing it changes every derived key, so earlier sealed bytes
// would no longer open.
constexpr std::string_view kSealInfo = "tovanel device seal v1";

// Yields an empty Pkey when OpenSSL refuses the bytes; every caller checks for that before use.
Pkey private_pkey(const PrivateKey& key) {
  return Pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, key.data(), key.size()));
}

// The sender passes (ephemeral private, recipient public, ephemeral public, recipient public). The
// opener passes (recipient private, ephemeral public, ephemeral public, its own public). Both
// sides get the same shared secret and the same salt order, and so the same key.
Result<SymmetricKey> agree(const PrivateKey& mine, const PublicKey& theirs,
                           const PublicKey& ephemeral, const PublicKey& recipient) {
  Pkey me = private_pkey(mine);
  Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, theirs.data(), theirs.size()));
  if (!me || !peer) return fail(std::string(kCryptoFailure));
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(me.get(), nullptr));
  std::array<std::uint8_t, 32> shared{};
  std::size_t len = shared.size();
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), shared.data(), &len) != 1 || len != shared.size()) {
    // A low-order peer key gives an all-zero secret, which OpenSSL refuses.
    return fail(std::string(kWrongKey));
  }
  // Both public keys go into the salt so that the key is bound to this
  // exchange and this recipient.
  std::array<std::uint8_t, 64> salt{};
  // The salt holds the ephemeral key in bytes 0..31 and the recipient's key in bytes 32..63. This
  // order must be identical on both sides.
  std::copy(ephemeral.begin(), ephemeral.end(), salt.begin());
  std::copy(recipient.begin(), recipient.end(), salt.begin() + 32);
  auto prk = store::crypto::hkdf_extract(salt, shared);
  if (!prk) return fail(std::string(kCryptoFailure));
  SymmetricKey key{};
  auto info = std::span(reinterpret_cast<const std::uint8_t*>(kSealInfo.data()), kSealInfo.size());
  if (!store::crypto::hkdf_expand(*prk, info, key)) return fail(std::string(kCryptoFailure));
  return key;
}

}  // namespace

// Bounds scrypt parameters before use. Memory is 128·r·N. The defaults (log_n 15, r 8) need
// 128·8·2^15 = 32 MiB. At r = 32, log_n 18 reaches exactly 2^30 and passes, while log_n 19 needs
// 2^31 and is refused. The largest product, 2^32, fits in int64.
bool acceptable(const ScryptParams& p) {
  if (p.log_n < 10 || p.log_n > 20 || p.r < 1 || p.r > 32 || p.p < 1 || p.p > 16) return false;
  // Memory is 128 * r * N bytes.
  return (std::int64_t{128} * p.r) << p.log_n <= (std::int64_t{1} << 30);
}

// Draws random private keys until OpenSSL can compute a public key from one, so the returned pair
// is always complete.
KeyPair generate_key_pair() {
  for (;;) {
    KeyPair pair;
    fill_random(pair.private_key);
    if (auto pub = public_key(pair.private_key)) {
      pair.public_key = *pub;
      return pair;
    }
  }
}

// HKDF-extract with an empty salt, then expand with info into the private key. Different info
// values give independent pairs from the same device key, and the same inputs give the same pair.
Result<KeyPair> derive_key_pair(const PrivateKey& from, std::span<const std::uint8_t> info) {
  auto prk = store::crypto::hkdf_extract({}, from);
  if (!prk) return fail(std::string(kCryptoFailure));
  KeyPair pair;
  if (!store::crypto::hkdf_expand(*prk, info, pair.private_key)) {
    return fail(std::string(kCryptoFailure));
  }
  auto pub = public_key(pair.private_key);
  if (!pub) return tl::unexpected(pub.error());
  pair.public_key = *pub;
  return pair;
}

// Fails with kCryptoFailure if OpenSSL refuses the key or returns a length other than 32.
Result<PublicKey> public_key(const PrivateKey& key) {
  Pkey pkey = private_pkey(key);
  PublicKey out{};
  std::size_t len = out.size();
  if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), out.data(), &len) != 1 ||
      len != out.size()) {
    return fail(std::string(kCryptoFailure));
  }
  return out;
}

// Every call uses a fresh ephemeral pair and a random nonce, so sealing the same bytes twice gives
// different output. A failed encryption result is returned as is, since it already has the right
// type.
Result<std::vector<std::uint8_t>> seal_to(const PublicKey& recipient,
                                          std::span<const std::uint8_t> plain,
                                          std::span<const std::uint8_t> context) {
  const KeyPair ephemeral = generate_key_pair();
  auto key = agree(ephemeral.private_key, recipient, ephemeral.public_key, recipient);
  if (!key) return tl::unexpected(key.error());
  std::array<std::uint8_t, kNonceSize> nonce{};
  fill_random(nonce);
  auto body = encrypt(*key, nonce, plain, context);
  if (!body) return body;
  std::vector<std::uint8_t> out(ephemeral.public_key.begin(), ephemeral.public_key.end());
  out.insert(out.end(), nonce.begin(), nonce.end());
  out.insert(out.end(), body->begin(), body->end());
  return out;
}

Result<std::vector<std::uint8_t>> open_sealed(const PrivateKey& recipient,
                                              std::span<const std::uint8_t> sealed,
                                              std::span<const std::uint8_t> context) {
  // 60 bytes is the least a seal can be (32 + 12 + 16), which is an empty plaintext. Anything
  // shorter cannot have come from seal_to.
  if (sealed.size() < 32 + kNonceSize + kTagSize) return fail(std::string(kWrongKey));
  PublicKey ephemeral{};
  std::copy_n(sealed.begin(), 32, ephemeral.begin());
  auto mine = public_key(recipient);
  if (!mine) return tl::unexpected(mine.error());
  // The opener recomputes its own public key, because agree needs it for the second half of the
  // salt.
  auto key = agree(recipient, ephemeral, ephemeral, *mine);
  if (!key) return tl::unexpected(key.error());
  return decrypt(*key, sealed.subspan(32, kNonceSize), sealed.subspan(32 + kNonceSize), context);
}

Result<SymmetricKey> scrypt(std::string_view secret, std::span<const std::uint8_t> salt,
                            const ScryptParams& params) {
  if (!acceptable(params)) return fail("the recovery backup's key derivation is out of range");
  std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_SCRYPT, nullptr));
  if (!kdf) return fail(std::string(kCryptoFailure));
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) return fail(std::string(kCryptoFailure));
  // N is 2^log_n. r and p fit in 32 bits because acceptable limited them to 32 and 16.
  std::uint64_t n = std::uint64_t{1} << params.log_n;
  auto r = static_cast<std::uint32_t>(params.r);
  auto p = static_cast<std::uint32_t>(params.p);
  // Sets the memory cap to the exact 128·r·N plus 1 MiB, so the library's limit admits every
  // parameter set acceptable lets through. With the defaults, that is 32 MiB + 1 MiB.
  std::uint64_t maxmem = (std::uint64_t{128} * r << params.log_n) + (std::uint64_t{1} << 20);
  // OSSL_PARAM needs non-const pointers, hence the casts. The secret and salt are only read.
  OSSL_PARAM list[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char*>(secret.data()),
                                        secret.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()),
                                        salt.size()),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &maxmem),
      OSSL_PARAM_construct_end(),
  };
  SymmetricKey out{};
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), list) != 1) {
    return fail(std::string(kCryptoFailure));
  }
  return out;
}

// Output is sized plaintext plus tag. The associated data goes in through an update with no output
// buffer. GCM's final step writes no bytes, so the tag is placed right after the plaintext's
// length. The nonce must be exactly 12 bytes.
Result<std::vector<std::uint8_t>> encrypt(const SymmetricKey& key,
                                          std::span<const std::uint8_t> nonce,
                                          std::span<const std::uint8_t> plain,
                                          std::span<const std::uint8_t> context) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  std::vector<std::uint8_t> out(plain.size() + kTagSize);
  int len = 0;
  int tail = 0;
  if (!ctx || nonce.size() != kNonceSize ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, context.data(),
                        static_cast<int>(context.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data(), &len, plain.data(),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          out.data() + plain.size()) != 1) {
    return fail(std::string(kCryptoFailure));
  }
  return out;
}

Result<std::vector<std::uint8_t>> decrypt(const SymmetricKey& key,
                                          std::span<const std::uint8_t> nonce,
                                          std::span<const std::uint8_t> sealed,
                                          std::span<const std::uint8_t> context) {
  // A wrong-sized nonce, or bytes shorter than the tag, cannot be a valid encryption, so these are
  // reported as wrong key rather than as a library failure.
  if (nonce.size() != kNonceSize || sealed.size() < kTagSize) return fail(std::string(kWrongKey));
  // The last 16 bytes are the tag, and the rest is the ciphertext. The tag must be set before the
  // final step checks it.
  const std::size_t body = sealed.size() - kTagSize;
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  std::vector<std::uint8_t> out(body);
  int len = 0;
  int tail = 0;
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, context.data(),
                        static_cast<int>(context.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out.data(), &len, sealed.data(), static_cast<int>(body)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                          const_cast<std::uint8_t*>(sealed.data() + body)) != 1) {
    return fail(std::string(kCryptoFailure));
  }
  // Only the final step checks the tag. A mismatch there, from a wrong key, a wrong context or
  // altered bytes, is kWrongKey, and the partly decrypted output is dropped.
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &tail) != 1)
    return fail(std::string(kWrongKey));
  return out;
}

}  // namespace tovanel::service::account_crypto
