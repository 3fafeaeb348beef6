/*
 * Provides helpers for account operations that combine the network's account store with the
 * profile's own database. They find the account the device is signed into and recover the account
 * private key this profile holds. The held key is kept in profile metadata as one entry tagged
 * with its account id, and is accepted only when its public key matches the account's; otherwise a
 * key derived from the device's own key is tried. recovery_kind and recovery_reply turn that key,
 * and whether a recovery backup exists, into the reply's kind.
 */
#include "service/operations/account_access.h"

#include <array>

#include "json/writer.h"
#include "service/base/hex_text.h"
#include "service/store/profile_meta.h"
#include "store/account/record.h"

namespace tovanel::service::account_access {

namespace {

using account_crypto::PrivateKey;

constexpr std::string_view kHeldKey = "account_private_key";  // "<account>:<hex key>"
constexpr std::string_view kFirstDeviceContext = "tovanel first device account key v1";

struct RecoveryKindName {
  RecoveryKind kind;
  std::string_view name;
};
constexpr std::array kRecoveryKindNames = {
    RecoveryKindName{RecoveryKind::Locked, "locked"},
    RecoveryKindName{RecoveryKind::Setup, "setup"},
    RecoveryKindName{RecoveryKind::Ready, "ready"},
};

// A kind missing from the table gets an empty name.
std::string_view kind_name(RecoveryKind kind) {
  for (const auto& n : kRecoveryKindNames) {
    if (n.kind == kind) return n.name;
  }
  return {};
}

}  // namespace

// Returns a view over the text's bytes, not a copy, so the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string normalised_email(std::string_view text) {
  std::string out(store::trim_white_space(text));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

Result<void> remember_account(Context& ctx, const store::Id& account) {
  // INSERT OR IGNORE means an account already in the profile's table keeps its row; the email is a
  // placeholder built from the id.
  auto st = ctx.db.prepare("INSERT OR IGNORE INTO accounts(id, email) VALUES(?1, ?2)");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, account).bind(2, account.to_string() + "@accounts.tovanel.invalid");
  return st->run();
}

Result<std::optional<AccountRecord>> signed_in(Context& ctx) {
  auto id = ctx.network.accounts().device_account(ctx.device.id);
  if (!id) return tl::unexpected(id.error());
  // A device linked to no account is not signed in, but a link to an account with no record is a
  // corrupt store.
  if (!*id) return std::optional<AccountRecord>();
  auto account = ctx.network.accounts().account(**id);
  if (!account) return tl::unexpected(account.error());
  if (!*account) return fail(kCorruptStore);
  return account;
}

Result<AccountRecord> require_signed_in(Context& ctx) {
  auto account = signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  if (!*account) return fail(kNotSignedIn);
  return std::move(**account);
}

Result<HeldAccount> require_signed_in_with_key(Context& ctx) {
  auto account = require_signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  auto key = held_key(ctx, *account);
  if (!key) return tl::unexpected(key.error());
  return HeldAccount{std::move(*account), *key};
}

Result<KeyedAccount> require_key(Context& ctx, std::string_view when_missing) {
  auto held = require_signed_in_with_key(ctx);
  if (!held) return tl::unexpected(held.error());
  // A signed-in account without a usable key fails with the caller's message.
  if (!held->key) return fail(when_missing);
  return KeyedAccount{std::move(held->account), *held->key};
}

// Derived from the device's own key, so that the device can make it again
// should its profile have lost the copy it keeps (a commit of the profile
// that failed after the network's, say) instead of the account losing its
// key.
Result<account_crypto::KeyPair> first_device_key(const Context& ctx, const store::Id& account) {
  std::string info(kFirstDeviceContext);
  info += account.to_string();
  return account_crypto::derive_key_pair(ctx.device.keys.private_key, bytes_of(info));
}

Result<std::optional<PrivateKey>> held_key(Context& ctx, const AccountRecord& account) {
  // An account without a public key has nothing to check a key against, so no key is held.
  if (!account.public_key) return std::optional<PrivateKey>();
  auto text = profile_meta::get(ctx.db, kHeldKey);
  if (!text) return tl::unexpected(text.error());
  const std::string prefix = account.id.to_string() + ":";
  // An entry for another account is ignored rather than treated as an error, while hex that does
  // not decode is a corrupt store.
  if (*text && (*text)->starts_with(prefix)) {
    PrivateKey key{};
    if (!unhex(std::string_view(**text).substr(prefix.size()), key)) return fail(kCorruptStore);
    auto pub = account_crypto::public_key(key);
    // A stored key whose public key differs from the account's falls through to the derived key.
    if (pub && *pub == *account.public_key) return key;
  }
  auto made = first_device_key(ctx, account.id);
  // A failed derivation is not reported; it only means no key is held.
  if (made && made->public_key == *account.public_key) return made->private_key;
  return std::optional<PrivateKey>();
}

Result<void> hold_key(Context& ctx, const AccountRecord& account, const PrivateKey& key) {
  // The profile keeps one entry, so holding a key replaces any key held for another account.
  return profile_meta::put(ctx.db, kHeldKey, account.id.to_string() + ":" + hex(key));
}

Result<RecoveryKind> recovery_kind(Context& ctx, const AccountRecord& account) {
  auto key = held_key(ctx, account);
  if (!key) return tl::unexpected(key.error());
  if (!*key) return RecoveryKind::Locked;
  auto backup = ctx.network.accounts().recovery_backup(account.id);
  if (!backup) return tl::unexpected(backup.error());
  // Locked without a held key. With one, it is Ready once a recovery backup exists and Setup until
  // then.
  return *backup ? RecoveryKind::Ready : RecoveryKind::Setup;
}

// Only Setup sets pending_save to true; Locked and Ready set it to false.
std::string recovery_reply(RecoveryKind kind) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("kind");
  w.string(kind_name(kind));
  w.key("pending_save");
  w.boolean(kind == RecoveryKind::Setup);
  w.end_object();
  return out;
}

}  // namespace tovanel::service::account_access
