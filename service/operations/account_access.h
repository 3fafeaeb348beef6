// What the account operations share: which account this device is signed
// in to, whether the profile holds the account's private key, and the
// recovery state that follows from both.
//
// The account's private key is kept in the profile as
// "<account>:<hex key>"; the first device of an account can also derive it
// again from its own device key.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "service/account/account_crypto.h"
#include "service/network/account_store.h"
#include "service/operations/context.h"

namespace tovanel::service::account_access {

inline constexpr std::string_view kNotSignedIn =
    "Sign in first: this device is not signed in to an account.";

// The recovery state as the recovery panel reads it: the key is missing
// ("locked"), held but not backed up ("setup"), or held and backed up.
enum class RecoveryKind : unsigned char { Locked, Setup, Ready };

// A signed-in account with the private key this profile holds of it, if any.
struct HeldAccount {
  AccountRecord account;
  std::optional<account_crypto::PrivateKey> key;
};

// A signed-in account whose private key this profile holds.
struct KeyedAccount {
  AccountRecord account;
  account_crypto::PrivateKey key{};
};

[[nodiscard]] std::span<const std::uint8_t> bytes_of(std::string_view text);

// Addresses are compared as one account regardless of surrounding white
// space and ASCII letter case.
[[nodiscard]] std::string normalised_email(std::string_view text);

// Makes the network account `account` known to the profile's own tables
// (volume owners and grantees name it), by its identifier only.
[[nodiscard]] Result<void> remember_account(Context& ctx, const store::Id& account);

// The account this device is signed in to; none when it is not.
[[nodiscard]] Result<std::optional<AccountRecord>> signed_in(Context& ctx);
// As signed_in, failing with kNotSignedIn when the device is not.
[[nodiscard]] Result<AccountRecord> require_signed_in(Context& ctx);
// The signed-in account and the key the profile holds of it.
[[nodiscard]] Result<HeldAccount> require_signed_in_with_key(Context& ctx);
// As require_signed_in_with_key, failing with `when_missing` when the
// profile does not hold the key.
[[nodiscard]] Result<KeyedAccount> require_key(Context& ctx, std::string_view when_missing);

// The account's private key when this profile holds it (and it matches the
// account's public key).
[[nodiscard]] Result<std::optional<account_crypto::PrivateKey>> held_key(
    Context& ctx, const AccountRecord& account);
[[nodiscard]] Result<void> hold_key(Context& ctx, const AccountRecord& account,
                                    const account_crypto::PrivateKey& key);
// The key pair the first device of an account makes for it.
[[nodiscard]] Result<account_crypto::KeyPair> first_device_key(const Context& ctx,
                                                               const store::Id& account);

[[nodiscard]] Result<RecoveryKind> recovery_kind(Context& ctx, const AccountRecord& account);
// {"kind":"locked"|"setup"|"ready","pending_save":<bool>}
[[nodiscard]] std::string recovery_reply(RecoveryKind kind);

}  // namespace tovanel::service::account_access
