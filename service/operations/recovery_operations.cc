#include "service/operations/recovery_operations.h"

#include <algorithm>
#include <string_view>

#include "json/writer.h"
#include "service/account/account_codes.h"
#include "service/account/account_crypto.h"
#include "service/base/random_ids.h"
#include "service/operations/account_access.h"
#include "service/store/profile_meta.h"

namespace tovanel::service {

namespace {

using account_access::bytes_of;
using account_access::recovery_kind;
using account_access::recovery_reply;
using account_access::RecoveryKind;

constexpr std::string_view kLocked = "Recover your private data on this device first.";
constexpr std::string_view kNotPrepared = "Prepare a recovery secret first.";
constexpr std::string_view kNoBackup =
    "No recovery backup was saved for this account. Use an enrolled device instead.";
constexpr std::string_view kWrongSecret =
    "That recovery secret is not correct. Nothing was changed.";
constexpr std::string_view kMalformedSecret =
    "A recovery secret has 24 letters and digits in six groups of four.";
constexpr std::string_view kKeyMismatch =
    "The restored key does not belong to this account. Nothing was changed.";

// The secret prepared but not yet saved, kept in the profile.
constexpr std::string_view kPendingSecret = "pending_recovery_secret";
constexpr std::string_view kRecoveryContext = "tovanel recovery backup v1";

// The cost every backup is written with. A backup naming another cost was
// not written by this service: deriving under it could cost a reader
// anything the network's file says, so it is refused unread.
constexpr account_crypto::ScryptParams kBackupCost{};
constexpr std::size_t kSaltSize = 16;
constexpr std::string_view kForeignCost = "the recovery backup's key derivation is out of range";

}  // namespace

Outcome RecoveryOperations::recovery_status(Context& ctx, const node::RecoveryStatus&) {
  auto account = account_access::require_signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  auto kind = recovery_kind(ctx, *account);
  if (!kind) return tl::unexpected(kind.error());
  return recovery_reply(*kind);
}

Outcome RecoveryOperations::prepare_recovery(Context& ctx, const node::PrepareRecovery&) {
  if (auto keyed = account_access::require_key(ctx, kLocked); !keyed) {
    return tl::unexpected(keyed.error());
  }
  // Kept in the profile, not shown again, until it is saved: a restarted
  // service can still save the secret the person already copied.
  const std::string secret = account_codes::recovery_secret();
  if (auto r = profile_meta::put(ctx.db, kPendingSecret, secret); !r)
    return tl::unexpected(r.error());
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("secret");
  w.string(secret);
  w.end_object();
  return out;
}

Outcome RecoveryOperations::save_recovery(Context& ctx, const node::SaveRecovery&) {
  auto keyed = account_access::require_key(ctx, kLocked);
  if (!keyed) return tl::unexpected(keyed.error());
  const AccountRecord& account = keyed->account;
  auto pending = profile_meta::get(ctx.db, kPendingSecret);
  if (!pending) return tl::unexpected(pending.error());
  if (!*pending) {
    // Saved already (a retried request): nothing more to do.
    auto kind = recovery_kind(ctx, account);
    if (!kind) return tl::unexpected(kind.error());
    if (*kind == RecoveryKind::Ready) return recovery_reply(*kind);
    return fail(kNotPrepared);
  }
  auto secret = account_codes::canonical_secret(**pending);
  if (!secret) return fail(kCorruptStore);

  RecoveryBackup backup;
  const account_crypto::ScryptParams params = kBackupCost;
  backup.kdf_log_n = params.log_n;
  backup.kdf_r = params.r;
  backup.kdf_p = params.p;
  // Derived before the network's lock is taken: the derivation is slow on
  // purpose, and every other service would wait for it.
  auto derived = ctx.staged.derive_salted(*secret, kSaltSize, params);
  if (!derived) return tl::unexpected(derived.error());
  backup.salt = derived->salt;
  backup.nonce.resize(account_crypto::kNonceSize);
  fill_random(backup.nonce);
  std::string context(kRecoveryContext);
  context += account.id.to_string();
  auto sealed = account_crypto::encrypt(derived->key, backup.nonce, keyed->key, bytes_of(context));
  if (!sealed) return tl::unexpected(sealed.error());
  backup.sealed = std::move(*sealed);
  backup.saved_at = ctx.now();
  if (auto r = ctx.network.accounts().put_recovery_backup(account.id, backup); !r) {
    return tl::unexpected(r.error());
  }
  if (auto r = profile_meta::erase(ctx.db, kPendingSecret); !r) return tl::unexpected(r.error());
  return recovery_reply(RecoveryKind::Ready);
}

Outcome RecoveryOperations::recover_credentials(Context& ctx, const node::RecoverCredentials& op) {
  auto secret = account_codes::canonical_secret(op.secret);
  if (!secret) return fail(kMalformedSecret);
  auto held = account_access::require_signed_in_with_key(ctx);
  if (!held) return tl::unexpected(held.error());
  const AccountRecord& account = held->account;
  if (held->key) {
    auto kind = recovery_kind(ctx, account);
    if (!kind) return tl::unexpected(kind.error());
    return recovery_reply(*kind);
  }
  auto backup = ctx.network.accounts().recovery_backup(account.id);
  if (!backup) return tl::unexpected(backup.error());
  if (!*backup || !account.public_key) return fail(kNoBackup);
  const account_crypto::ScryptParams params{(*backup)->kdf_log_n, (*backup)->kdf_r,
                                            (*backup)->kdf_p};
  if (params != kBackupCost) return fail(kForeignCost);
  // Derived before the request's transaction begins; should the backup read
  // inside it carry another salt (saved again meanwhile), the key is derived
  // anew for that one.
  auto derived = ctx.staged.derive(*secret, (*backup)->salt, params);
  if (!derived) return tl::unexpected(derived.error());
  std::string context(kRecoveryContext);
  context += account.id.to_string();
  auto plain =
      account_crypto::decrypt(*derived, (*backup)->nonce, (*backup)->sealed, bytes_of(context));
  if (!plain) return fail(kWrongSecret);
  account_crypto::PrivateKey restored{};
  if (plain->size() != restored.size()) return fail(kKeyMismatch);
  std::copy(plain->begin(), plain->end(), restored.begin());
  auto pub = account_crypto::public_key(restored);
  if (!pub || *pub != *account.public_key) return fail(kKeyMismatch);
  if (auto r = account_access::hold_key(ctx, account, restored); !r) {
    return tl::unexpected(r.error());
  }
  return recovery_reply(RecoveryKind::Ready);
}

}  // namespace tovanel::service
