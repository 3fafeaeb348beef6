/*
 * Handles the account operations: e-mail sign-in with per-device codes, the account key pair, and
 * the two ways a device gets that key back. The first device derives the account key pair from its
 * own key and holds the private half in profile metadata. Other devices restore it either from a
 * scrypt-sealed recovery backup, or from a device recovery request that an enrolled device
 * approves by sealing the key to the requester. A request moves from Waiting to Approved,
 * Recovering and Ready, or to Canceled. Most handlers begin with signed_in, and held_key decides
 * whether the device is locked. ctx.after_commit defers in-memory effects until the transaction
 * commits.
 */
#include "service/account/account_operations.h"

#include <openssl/crypto.h>

#include <array>
#include <string_view>

#include "service/account/account_codes.h"
#include "service/account/account_crypto.h"
#include "service/hex_text.h"
#include "service/profile_meta.h"
#include "service/random_ids.h"
#include "service/service_log.h"
#include "store/account/record.h"

namespace tovanel::service {

namespace {

using account_crypto::PrivateKey;

// User-facing messages, returned as operation failures.
constexpr std::string_view kInvalidEmail = "Enter a valid email address.";
constexpr std::string_view kMalformedCode = "Enter the eight-digit code from the email.";
constexpr std::string_view kNoCode =
    "No sign-in code was requested on this device. Request a code first.";
constexpr std::string_view kWrongCode =
    "That sign-in code is not correct. Check the email and try again.";
constexpr std::string_view kExpiredCode = "That sign-in code has expired. Request a new code.";
constexpr std::string_view kTooManyAttempts = "Too many wrong sign-in codes. Request a new code.";
constexpr std::string_view kOtherAccount = "This device is already signed in to another account.";
constexpr std::string_view kNotSignedIn = "Sign in first: this device is not signed in to an account.";
constexpr std::string_view kLocked = "Recover your private data on this device first.";
constexpr std::string_view kNotPrepared = "Prepare a recovery secret first.";
constexpr std::string_view kNoBackup =
    "No recovery backup was saved for this account. Use an enrolled device instead.";
constexpr std::string_view kWrongSecret =
    "That recovery secret is not correct. Nothing was changed.";
constexpr std::string_view kMalformedSecret =
    "A recovery secret has 24 letters and digits in six groups of four.";
constexpr std::string_view kAlreadyHeld = "This device already has your private data.";
constexpr std::string_view kNoRequest =
    "No device recovery request has this code. Check the code shown on your other device.";
constexpr std::string_view kOwnRequest =
    "This code belongs to this device's own request. Enter it on an enrolled device.";
constexpr std::string_view kCannotApprove =
    "This device cannot approve others until its own private data is available.";
constexpr std::string_view kDeviceName =
    "device name must contain 1\u2013256 UTF-8 bytes without surrounding whitespace or control "
    "characters";
constexpr std::string_view kKeyMismatch =
    "The restored key does not belong to this account. Nothing was changed.";

// Where the profile keeps what it holds of the account.
constexpr std::string_view kHeldKey = "account_private_key";  // "<account>:<hex key>"
// The profile metadata key holding the secret that prepare_recovery made, until save_recovery
// erases it.
constexpr std::string_view kPendingSecret = "pending_recovery_secret";

// The recovery backup's associated-data prefix. The account id is appended, so a backup opens only
// for its own account.
constexpr std::string_view kRecoveryContext = "tovanel recovery backup v1";
// The associated-data prefix for approvals. The request code is appended, so a sealed key opens
// only for that request.
constexpr std::string_view kApprovalContext = "tovanel device approval v1";
// The HKDF info prefix for the first device's account key. The account id is appended, so one
// device key gives a different pair per account.
constexpr std::string_view kFirstDeviceContext = "tovanel first device account key v1";

// Locked: no usable key is held. Setup: the key is held but no backup is on the network. Ready:
// both are present.
enum class RecoveryKind : unsigned char { Locked, Setup, Ready };

struct RecoveryKindName {
  RecoveryKind kind;
  std::string_view name;
};
constexpr std::array kRecoveryKindNames = {
    RecoveryKindName{RecoveryKind::Locked, "locked"},
    RecoveryKindName{RecoveryKind::Setup, "setup"},
    RecoveryKindName{RecoveryKind::Ready, "ready"},
};

// Returns an empty view for a kind missing from the table.
std::string_view kind_name(RecoveryKind kind) {
  for (const auto& n : kRecoveryKindNames) {
    if (n.kind == kind) return n.name;
  }
  return {};
}

Outcome failure(std::string_view text) { return fail(std::string(text)); }

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Addresses are compared as one account regardless of ASCII letter case.
std::string normalised_email(std::string_view text) {
  std::string out(store::trim_white_space(text));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The account this device is signed in to, with its record.
Result<std::optional<AccountRecord>> signed_in(Context& ctx) {
  // There are three results: an error, an empty optional when the device is enrolled in no
  // account, or the account record. A device linked to an account with no record is treated as
  // store corruption.
  auto id = ctx.network.accounts().device_account(ctx.device.id);
  if (!id) return tl::unexpected(id.error());
  if (!*id) return std::optional<AccountRecord>();
  auto account = ctx.network.accounts().account(**id);
  if (!account) return tl::unexpected(account.error());
  if (!*account) return fail("corrupt Halvenreach store");
  return account;
}

Result<AccountRecord> require_signed_in(Context& ctx) {
  auto account = signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  // Turns "not enrolled" into the kNotSignedIn failure, so callers only deal with a record or an
  // error.
  if (!*account) return fail(std::string(kNotSignedIn));
  return std::move(**account);
}

// The key pair the first device of an account makes for it: derived from
// the device's own key, so that the device can make it again should its
// profile have lost the copy it keeps (a commit of the profile that failed
// after the network's, say) instead of the account losing its key.
Result<account_crypto::KeyPair> first_device_key(const Context& ctx, const store::Id& account) {
  // The account id is appended to the context, so each account gets its own pair from the same
  // device key.
  std::string info(kFirstDeviceContext);
  info += account.to_string();
  return account_crypto::derive_key_pair(ctx.device.keys.private_key, bytes_of(info));
}

// The account's private key when this profile holds it (and it matches the
// account's public key).
Result<std::optional<PrivateKey>> held_key(Context& ctx, const AccountRecord& account) {
  // An account with no public key yet has nothing a held key could match.
  if (!account.public_key) return std::optional<PrivateKey>();
  auto text = profile_meta::get(ctx.db, kHeldKey);
  if (!text) return tl::unexpected(text.error());
  // The value is stored as "<account id>:<hex key>". A key held for another account fails the
  // prefix test and is ignored.
  const std::string prefix = account.id.to_string() + ":";
  if (*text && (*text)->starts_with(prefix)) {
    PrivateKey key{};
    // Text that matches the prefix but is not valid hex is treated as store corruption, not as a
    // missing key.
    if (!unhex(std::string_view(**text).substr(prefix.size()), key)) {
      return fail("corrupt Halvenreach store");
    }
    auto pub = account_crypto::public_key(key);
    // The stored key is used only if its public half matches the account's public key.
    if (pub && *pub == *account.public_key) return key;
  }
  // Falls back to re-deriving the first device's key. This yields a key only on the device that
  // created the account, because elsewhere the derived public key differs. A derivation error also
  // counts as no key.
  auto made = first_device_key(ctx, account.id);
  if (made && made->public_key == *account.public_key) return made->private_key;
  return std::optional<PrivateKey>();
}

Result<void> hold_key(Context& ctx, const AccountRecord& account, const PrivateKey& key) {
  // There is one slot, so holding a key for one account replaces any key held for another.
  return profile_meta::put(ctx.db, kHeldKey, account.id.to_string() + ":" + hex(key));
}

Result<RecoveryKind> recovery_kind(Context& ctx, const AccountRecord& account) {
  auto key = held_key(ctx, account);
  if (!key) return tl::unexpected(key.error());
  if (!*key) return RecoveryKind::Locked;
  auto backup = ctx.network.accounts().recovery_backup(account.id);
  if (!backup) return tl::unexpected(backup.error());
  // Ready needs both a held key and a backup stored on the network.
  return *backup ? RecoveryKind::Ready : RecoveryKind::Setup;
}

// For example, Setup gives {"kind":"setup","pending_save":true}; only Setup sets pending_save.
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

std::string kind_only(std::string_view kind) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("kind");
  w.string(kind);
  w.end_object();
  return out;
}

bool expired(const Context& ctx, const DeviceRecovery& r) {
  // Only Waiting requests expire. An approved or recovering request past its expiry is still
  // reported by its state.
  return r.state == DeviceRecoveryState::Waiting && ctx.now() >= r.expires_at;
}

// This device's own request, as its panel reads it.
void write_own_request(const Context& ctx, const DeviceRecovery& r, json::Writer& w) {
  // Expiry is checked before the state, so an expired Waiting request is shown only as "expired".
  if (expired(ctx, r)) {
    w.raw(kind_only("expired"));
    return;
  }
  // Canceled and Ready get short replies. Waiting, Approved and Recovering fall through to the
  // full object, which includes the code.
  switch (r.state) {
    case DeviceRecoveryState::Canceled:
      w.raw(kind_only("canceled"));
      return;
    case DeviceRecoveryState::Ready:
      w.raw(recovery_reply(RecoveryKind::Ready));
      return;
    case DeviceRecoveryState::Waiting:
    case DeviceRecoveryState::Approved:
    case DeviceRecoveryState::Recovering:
      break;
  }
  w.begin_object();
  w.key("kind");
  w.string(state_name(r.state));
  w.key("code");
  w.string(r.code);
  w.key("expires_at");
  w.i64(r.expires_at);
  w.key("device_name");
  w.string(r.device_name);
  w.end_object();
}

// Another device's request, as the approving device's panel reads it. The
// code is left out: the approving panel would take it for its own.
std::string others_request(const Context& ctx, const DeviceRecovery& r) {
  // The default covers Approved, Recovering and Ready. The expiry test comes first and overrides
  // it for Waiting requests.
  std::string_view kind = "approved";
  if (expired(ctx, r)) {
    kind = "expired";
  } else if (r.state == DeviceRecoveryState::Waiting) {
    kind = "waiting";
  } else if (r.state == DeviceRecoveryState::Canceled) {
    kind = "canceled";
  }
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("kind");
  w.string(kind);
  w.key("device_name");
  w.string(r.device_name);
  w.key("expires_at");
  w.i64(r.expires_at);
  w.end_object();
  return out;
}

// This device's latest request for its current account, if any.
Result<std::optional<DeviceRecovery>> own_request(Context& ctx, const AccountRecord& account) {
  // Looks up the device's latest request across all accounts. A request made under a different
  // account is hidden instead of being returned.
  auto latest = ctx.network.accounts().latest_device_recovery(ctx.device.id);
  if (!latest) return latest;
  if (*latest && (*latest)->account != account.id) return std::optional<DeviceRecovery>();
  return latest;
}

// Another device's request named by `code`, within this device's account.
Result<DeviceRecovery> others_request_by_code(Context& ctx, const AccountRecord& account,
                                              std::string_view text) {
  // A malformed code gets the same message as an unknown one.
  auto code = account_codes::canonical_device_code(text);
  if (!code) return fail(std::string(kNoRequest));
  auto found = ctx.network.accounts().device_recovery(*code);
  if (!found) return tl::unexpected(found.error());
  // Requests of another account are reported as not existing, so a code reveals nothing outside
  // this account.
  if (!*found || (*found)->account != account.id) return fail(std::string(kNoRequest));
  if ((*found)->device == ctx.device.id) return fail(std::string(kOwnRequest));
  return std::move(**found);
}

// The profile's rows that name its old account now name `account`, and the
// profile acts as that account from the commit on.
Result<void> adopt_locally(Context& ctx, const AccountRecord& account) {
  // Adopting the account the profile already acts as changes nothing.
  if (account.id == ctx.account) return {};
  const store::Id old = ctx.account;
  // The account row and the rows naming it change together; foreign keys
  // are checked at the commit.
  if (auto r = ctx.db.exec("PRAGMA defer_foreign_keys = ON;"); !r) return r;
  auto exists = ctx.db.prepare("SELECT 1 FROM accounts WHERE id = ?1");
  if (!exists) return tl::unexpected(exists.error());
  exists->bind(1, account.id);
  auto row = exists->step();
  if (!row) return tl::unexpected(row.error());
  // Whether the profile already has a row for the target account; this decides between deleting
  // and renaming the old row.
  const bool known = *row == Row::Ready;
  static constexpr std::array<const char*, 3> kReferences = {
      "UPDATE volumes SET owner = ?1 WHERE owner = ?2",
      "UPDATE volume_grants SET account = ?1 WHERE account = ?2",
      "UPDATE sessions SET creator = ?1 WHERE creator = ?2",
  };
  // Moves ownership in volumes, grants and sessions from the old id to the new one before the old
  // account row changes.
  for (const char* sql : kReferences) {
    auto st = ctx.db.prepare(sql);
    if (!st) return tl::unexpected(st.error());
    st->bind(1, account.id).bind(2, old);
    if (auto r = st->run(); !r) return r;
  }
  // If the target row exists, the old row is deleted once nothing refers to it. Otherwise the old
  // row is renamed in place and given the account's e-mail.
  auto st = ctx.db.prepare(known ? "DELETE FROM accounts WHERE id = ?2"
                                 : "UPDATE accounts SET id = ?1, email = ?3 WHERE id = ?2");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, account.id).bind(2, old);
  if (!known) st->bind(3, account.email);
  if (auto r = st->run(); !r) return r;
  if (auto r = profile_meta::put(ctx.db, "account", account.id.to_string()); !r) return r;
  // The in-memory account changes only once the transaction commits, so a rollback leaves it as it
  // was. The callback holds a reference to ctx.
  ctx.after_commit.emplace_back([&ctx, id = account.id] { ctx.account = id; });
  return {};
}

}  // namespace

Outcome AccountOperations::prepare_sign_in(Context&, const node::PrepareSignIn&) {
  // Always answers the same way: sign-in needs nothing prepared on this service.
  return std::string(R"({"sign_in_available":true})");
}

Outcome AccountOperations::request_code(Context& ctx, const node::RequestCode& op) {
  // Validation runs on the address as given, and comparison runs on the normalised form.
  if (!store::is_email_address(op.email)) return failure(kInvalidEmail);
  const std::string email = normalised_email(op.email);
  auto current = signed_in(ctx);
  if (!current) return tl::unexpected(current.error());
  // A device signed in to one account cannot request a code for another address.
  if (*current && (*current)->email != email) return failure(kOtherAccount);
  const std::string code = account_codes::sign_in_code();
  // The new code starts with zero attempts and expires kSignInCodeSeconds from now.
  auto put = ctx.network.accounts().put_sign_in_code(
      ctx.device.id, SignInCode{email, code, ctx.now() + kSignInCodeSeconds, 0});
  if (!put) return tl::unexpected(put.error());
  // Only a committed code is worth reading: the line follows the commit.
  ctx.after_commit.emplace_back(
      [line = "sign-in code for " + email + ": " + code] { log_line(line); });
  return std::string(R"({"code_sent":true})");
}

Outcome AccountOperations::sign_in(Context& ctx, const node::SignIn& op) {
  // The code's format is checked first, so a malformed entry neither needs a pending code nor uses
  // up an attempt.
  if (!store::is_email_code(op.code)) return failure(kMalformedCode);
  AccountStore& accounts = ctx.network.accounts();
  auto pending = accounts.sign_in_code(ctx.device.id);
  if (!pending) return tl::unexpected(pending.error());
  if (!*pending) return failure(kNoCode);
  SignInCode& code = **pending;
  // Expiry and the attempt limit are checked before comparing, so a spent or expired code never
  // compares as correct.
  if (ctx.now() >= code.expires_at) return failure(kExpiredCode);
  if (code.attempts >= kSignInAttempts) return failure(kTooManyAttempts);
  // CRYPTO_memcmp compares in time independent of where the bytes differ. Both sides are
  // kEmailCodeDigits long: the stored code by construction, the entered one by is_email_code.
  if (CRYPTO_memcmp(code.code.data(), op.code.data(), store::kEmailCodeDigits) != 0) {
    // The attempt counts even though the request fails.
    if (auto r = accounts.set_sign_in_attempts(ctx.device.id, code.attempts + 1); !r) {
      return tl::unexpected(r.error());
    }
    ctx.commit_failure = true;
    // The attempt that reaches the limit already replies "too many" instead of "not correct".
    return failure(code.attempts + 1 >= kSignInAttempts ? kTooManyAttempts : kWrongCode);
  }
  auto current = signed_in(ctx);
  if (!current) return tl::unexpected(current.error());
  // The other-account check is repeated here against the code's own e-mail.
  if (*current && (*current)->email != code.email) return failure(kOtherAccount);
  // The code is dropped as soon as it matches, so it cannot sign in twice.
  if (auto r = accounts.drop_sign_in_code(ctx.device.id); !r) return tl::unexpected(r.error());

  auto found = accounts.account_by_email(code.email);
  if (!found) return tl::unexpected(found.error());
  AccountRecord account;
  if (*found) {
    account = std::move(**found);
  } else {
    // A new account starts with no display name and no public key; the block below then gives it a
    // key.
    account = AccountRecord{random_id(), code.email, std::nullopt, std::nullopt, ctx.now()};
    if (auto r = accounts.create_account(account); !r) return tl::unexpected(r.error());
  }
  // Enrolls this device in the account with its public key.
  if (auto r = accounts.enroll_device(ctx.device.id, account.id, ctx.device.keys.public_key,
                                      ctx.now());
      !r) {
    return tl::unexpected(r.error());
  }
  // The first device of an account makes its key; it then has to save a
  // recovery secret ("setup").
  if (!account.public_key) {
    // The account's public key comes from this device's derived pair. held_key can therefore
    // rebuild the private half on this device later.
    auto pair = first_device_key(ctx, account.id);
    if (!pair) return tl::unexpected(pair.error());
    if (auto r = accounts.set_public_key(account.id, pair->public_key); !r) {
      return tl::unexpected(r.error());
    }
    account.public_key = pair->public_key;
    if (auto r = hold_key(ctx, account, pair->private_key); !r) return tl::unexpected(r.error());
  }
  // Adopting the account is the last step, so the profile's rows switch accounts only after every
  // network change succeeded.
  if (auto r = adopt_locally(ctx, account); !r) return tl::unexpected(r.error());
  return std::string(R"({"signed_in":true})");
}

Outcome AccountOperations::set_display_name(Context& ctx, const node::SetDisplayName& op) {
  // The name is validated before the sign-in check, so a bad name fails even on a device that is
  // not signed in.
  if (auto valid = store::validate_display_name(op.name); !valid) {
    return fail(valid.error().to_string());
  }
  auto account = require_signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  if (auto r = ctx.network.accounts().set_display_name(account->id, op.name); !r) {
    return tl::unexpected(r.error());
  }
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("display_name");
  w.string(op.name);
  w.end_object();
  return out;
}

Outcome AccountOperations::recovery_status(Context& ctx, const node::RecoveryStatus&) {
  auto account = require_signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  // Reports the account's recovery state as Locked, Setup or Ready.
  auto kind = recovery_kind(ctx, *account);
  if (!kind) return tl::unexpected(kind.error());
  return recovery_reply(*kind);
}

Outcome AccountOperations::prepare_recovery(Context& ctx, const node::PrepareRecovery&) {
  auto account = require_signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  auto key = held_key(ctx, *account);
  if (!key) return tl::unexpected(key.error());
  // Only a device holding the key can make a backup of it.
  if (!*key) return failure(kLocked);
  // Kept in the profile, not shown again, until it is saved: a restarted
  // service can still save the secret the person already copied.
  const std::string secret = account_codes::recovery_secret();
  // Each call makes a new secret and replaces any earlier pending one, so only the latest shown
  // secret can be saved.
  if (auto r = profile_meta::put(ctx.db, kPendingSecret, secret); !r) return tl::unexpected(r.error());
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("secret");
  w.string(secret);
  w.end_object();
  return out;
}

Outcome AccountOperations::save_recovery(Context& ctx, const node::SaveRecovery&) {
  auto account = require_signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  auto key = held_key(ctx, *account);
  if (!key) return tl::unexpected(key.error());
  if (!*key) return failure(kLocked);
  auto pending = profile_meta::get(ctx.db, kPendingSecret);
  if (!pending) return tl::unexpected(pending.error());
  // With no pending secret, a backup already on the network means a repeat of a save that
  // succeeded. Anything else means prepare_recovery was never called.
  if (!*pending) {
    // Saved already (a retried request): nothing more to do.
    auto kind = recovery_kind(ctx, *account);
    if (!kind) return tl::unexpected(kind.error());
    if (*kind == RecoveryKind::Ready) return recovery_reply(*kind);
    return failure(kNotPrepared);
  }
  // The pending secret is read through canonical_secret, which also strips its dashes.
  auto secret = account_codes::canonical_secret(**pending);
  if (!secret) return fail("corrupt Halvenreach store");

  RecoveryBackup backup;
  // The default parameters are stored in the backup, so recovery later uses exactly those. The
  // salt is 16 new bytes and the nonce 12.
  const account_crypto::ScryptParams params;
  backup.kdf_log_n = params.log_n;
  backup.kdf_r = params.r;
  backup.kdf_p = params.p;
  backup.salt.resize(16);
  fill_random(backup.salt);
  backup.nonce.resize(account_crypto::kNonceSize);
  fill_random(backup.nonce);
  auto derived = account_crypto::scrypt(*secret, backup.salt, params);
  if (!derived) return tl::unexpected(derived.error());
  std::string context(kRecoveryContext);
  context += account->id.to_string();
  // The plaintext is the 32-byte account private key, bound by its context to this account's id.
  auto sealed = account_crypto::encrypt(*derived, backup.nonce, **key, bytes_of(context));
  if (!sealed) return tl::unexpected(sealed.error());
  backup.sealed = std::move(*sealed);
  backup.saved_at = ctx.now();
  if (auto r = ctx.network.accounts().put_recovery_backup(account->id, backup); !r) {
    return tl::unexpected(r.error());
  }
  // The pending secret is erased only after the backup is stored, so a failed store leaves the
  // same secret available to save again.
  if (auto r = profile_meta::erase(ctx.db, kPendingSecret); !r) return tl::unexpected(r.error());
  return recovery_reply(RecoveryKind::Ready);
}

Outcome AccountOperations::recover_credentials(Context& ctx, const node::RecoverCredentials& op) {
  // The secret's format is checked before anything else, including sign-in.
  auto secret = account_codes::canonical_secret(op.secret);
  if (!secret) return failure(kMalformedSecret);
  auto account = require_signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  auto key = held_key(ctx, *account);
  if (!key) return tl::unexpected(key.error());
  // A device that already holds the key reports its state without using the secret.
  if (*key) {
    auto kind = recovery_kind(ctx, *account);
    if (!kind) return tl::unexpected(kind.error());
    return recovery_reply(*kind);
  }
  auto backup = ctx.network.accounts().recovery_backup(account->id);
  if (!backup) return tl::unexpected(backup.error());
  if (!*backup || !account->public_key) return failure(kNoBackup);
  // The parameters come from the network, and scrypt refuses any that acceptable does not admit.
  const account_crypto::ScryptParams params{(*backup)->kdf_log_n, (*backup)->kdf_r,
                                            (*backup)->kdf_p};
  auto derived = account_crypto::scrypt(*secret, (*backup)->salt, params);
  if (!derived) return tl::unexpected(derived.error());
  std::string context(kRecoveryContext);
  context += account->id.to_string();
  auto plain = account_crypto::decrypt(*derived, (*backup)->nonce, (*backup)->sealed,
                                       bytes_of(context));
  // Any decrypt failure is reported as a wrong secret: a wrong secret, a wrong context or altered
  // bytes all look the same.
  if (!plain) return failure(kWrongSecret);
  PrivateKey restored{};
  if (plain->size() != restored.size()) return failure(kKeyMismatch);
  std::copy(plain->begin(), plain->end(), restored.begin());
  auto pub = account_crypto::public_key(restored);
  // The restored key is kept only if its public half matches the account's public key.
  if (!pub || *pub != *account->public_key) return failure(kKeyMismatch);
  if (auto r = hold_key(ctx, *account, restored); !r) return tl::unexpected(r.error());
  return recovery_reply(RecoveryKind::Ready);
}

Outcome AccountOperations::begin_device_recovery(Context& ctx,
                                                 const node::BeginDeviceRecovery& op) {
  // The device name follows the display-name rules and is shown to the approving device.
  if (!store::validate_display_name(op.device_name)) return failure(kDeviceName);
  auto account = require_signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  auto key = held_key(ctx, *account);
  if (!key) return tl::unexpected(key.error());
  if (*key) return failure(kAlreadyHeld);
  AccountStore& accounts = ctx.network.accounts();
  // One request at a time: a new one replaces what this device asked before.
  auto earlier = own_request(ctx, *account);
  if (!earlier) return tl::unexpected(earlier.error());
  // Only Waiting and Approved requests are canceled. A Recovering request is left in its state.
  if (*earlier && ((*earlier)->state == DeviceRecoveryState::Waiting ||
                   (*earlier)->state == DeviceRecoveryState::Approved)) {
    if (auto r = accounts.set_device_recovery_state((*earlier)->code, DeviceRecoveryState::Canceled,
                                                    std::nullopt, std::nullopt);
        !r) {
      return tl::unexpected(r.error());
    }
  }
  DeviceRecovery request;
  request.code = account_codes::device_code();
  request.account = account->id;
  request.device = ctx.device.id;
  request.device_name = op.device_name;
  request.device_key = ctx.device.keys.public_key;
  request.created_at = ctx.now();
  // The request expires kDeviceRecoverySeconds after it is created.
  request.expires_at = request.created_at + kDeviceRecoverySeconds;
  if (auto r = accounts.add_device_recovery(request); !r) return tl::unexpected(r.error());
  std::string out;
  json::Writer w(out);
  write_own_request(ctx, request, w);
  return out;
}

Outcome AccountOperations::inspect_device_recovery(Context& ctx,
                                                   const node::InspectDeviceRecovery& op) {
  auto account = require_signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  // A read-only lookup: it needs sign-in but not the key.
  auto request = others_request_by_code(ctx, *account, op.code);
  if (!request) return tl::unexpected(request.error());
  return others_request(ctx, *request);
}

Outcome AccountOperations::approve_device_recovery(Context& ctx,
                                                   const node::ApproveDeviceRecovery& op) {
  auto account = require_signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  auto key = held_key(ctx, *account);
  if (!key) return tl::unexpected(key.error());
  // Only a device that holds the key can hand it on.
  if (!*key) return failure(kCannotApprove);
  auto request = others_request_by_code(ctx, *account, op.code);
  if (!request) return tl::unexpected(request.error());
  // Expired, canceled or already approved: the record says which.
  if (request->state != DeviceRecoveryState::Waiting || expired(ctx, *request)) {
    return others_request(ctx, *request);
  }
  std::string context(kApprovalContext);
  context += request->code;
  // The key is sealed to the device key recorded in the request, under a context tied to this
  // request's code.
  auto sealed = account_crypto::seal_to(request->device_key, **key, bytes_of(context));
  if (!sealed) return tl::unexpected(sealed.error());
  // Stores the sealed key and records this device as the approver.
  if (auto r = ctx.network.accounts().set_device_recovery_state(
          request->code, DeviceRecoveryState::Approved, *sealed, ctx.device.id);
      !r) {
    return tl::unexpected(r.error());
  }
  // Updates the local copy, so the reply shows the new state without reading the request again.
  request->state = DeviceRecoveryState::Approved;
  return others_request(ctx, *request);
}

Outcome AccountOperations::device_recovery_status(Context& ctx,
                                                  const node::DeviceRecoveryStatus&) {
  auto account = signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  std::optional<DeviceRecovery> request;
  if (*account) {
    auto own = own_request(ctx, **account);
    if (!own) return tl::unexpected(own.error());
    request = std::move(*own);
  }
  // Replies with the JSON value null when the device is not signed in or has no request under its
  // account.
  if (!request) return std::string("null");
  std::string out;
  json::Writer w(out);
  write_own_request(ctx, *request, w);
  return out;
}

Outcome AccountOperations::cancel_device_recovery(Context& ctx,
                                                  const node::CancelDeviceRecovery&) {
  auto account = signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  // Not signed in, no request, and an already canceled request all give the same reply, so
  // repeating a cancel is harmless.
  if (!*account) return kind_only("canceled");
  auto own = own_request(ctx, **account);
  if (!own) return tl::unexpected(own.error());
  if (!*own || (*own)->state == DeviceRecoveryState::Canceled) return kind_only("canceled");
  // Recovering and Ready requests are not canceled; the reply shows their current state.
  if ((*own)->state != DeviceRecoveryState::Waiting &&
      (*own)->state != DeviceRecoveryState::Approved) {
    // Recovering or recovered: the key stays; the record says so.
    std::string out;
    json::Writer w(out);
    write_own_request(ctx, **own, w);
    return out;
  }
  if (auto r = ctx.network.accounts().set_device_recovery_state(
          (*own)->code, DeviceRecoveryState::Canceled, std::nullopt, std::nullopt);
      !r) {
    return tl::unexpected(r.error());
  }
  return kind_only("canceled");
}

Result<void> AccountOperations::write_status(Context& ctx, json::Writer& w) {
  auto account = signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  w.key("enrolled");
  // "enrolled" is true exactly when a record was found; "initialized" is always true in that case.
  w.boolean(account->has_value());
  w.key("account_profile");
  if (*account) {
    w.begin_object();
    w.key("display_name");
    if ((*account)->display_name) {
      w.string(*(*account)->display_name);
    } else {
      w.null();
    }
    w.key("initialized");
    w.boolean(true);
    w.end_object();
  } else {
    w.null();
  }
  return {};
}

Result<void> AccountOperations::write_device_recovery(Context& ctx, json::Writer& w) {
  // Reuses the status handler, so the embedded object has the same shape as that handler's reply.
  auto reply = device_recovery_status(ctx, node::DeviceRecoveryStatus{});
  if (!reply) return tl::unexpected(reply.error());
  w.raw(*reply);
  return {};
}

Outcome AccountOperations::adopt_account(Context& ctx) {
  auto account = signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  // Nothing is adopted when the device is signed in to no account.
  if (*account) {
    if (auto r = adopt_locally(ctx, **account); !r) return tl::unexpected(r.error());
  }
  return std::string("{}");
}

Outcome AccountOperations::start_recovering(Context& ctx) {
  auto account = signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  if (!*account) return std::string("{}");
  auto own = own_request(ctx, **account);
  if (!own) return tl::unexpected(own.error());
  // Steps Approved to Recovering; a request in any other state is left as it is. start_recovering,
  // install_approved_key and finish_recovering run in that order, and each returns "{}" when there
  // is nothing to do, so each can be repeated.
  if (*own && (*own)->state == DeviceRecoveryState::Approved) {
    if (auto r = ctx.network.accounts().set_device_recovery_state(
            (*own)->code, DeviceRecoveryState::Recovering, std::nullopt, std::nullopt);
        !r) {
      return tl::unexpected(r.error());
    }
  }
  return std::string("{}");
}

Outcome AccountOperations::install_approved_key(Context& ctx) {
  auto account = signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  if (!*account) return std::string("{}");
  auto own = own_request(ctx, **account);
  if (!own) return tl::unexpected(own.error());
  // The key is installed only while the request is Recovering and this device does not yet hold a
  // key.
  if (!*own || (*own)->state != DeviceRecoveryState::Recovering) return std::string("{}");
  auto key = held_key(ctx, **account);
  if (!key) return tl::unexpected(key.error());
  if (*key) return std::string("{}");
  std::string context(kApprovalContext);
  context += (*own)->code;
  // Opens the sealed key with this device's private key, under the same code-bound context that
  // approve_device_recovery used.
  auto plain = account_crypto::open_sealed(ctx.device.keys.private_key, (*own)->sealed,
                                           bytes_of(context));
  PrivateKey restored{};
  // A failure to open is logged and not returned. The request stays Recovering, and
  // finish_recovering then finds no key and changes nothing.
  if (!plain || plain->size() != restored.size()) {
    log_line("an approved device recovery could not be opened on this device");
    return std::string("{}");
  }
  std::copy(plain->begin(), plain->end(), restored.begin());
  auto pub = account_crypto::public_key(restored);
  // A key whose public half does not match the account's public key is logged and left unheld.
  if (!pub || !(*account)->public_key || *pub != *(*account)->public_key) {
    log_line("an approved device recovery carried a key of another account");
    return std::string("{}");
  }
  if (auto r = hold_key(ctx, **account, restored); !r) return tl::unexpected(r.error());
  return std::string("{}");
}

Outcome AccountOperations::finish_recovering(Context& ctx) {
  auto account = signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  if (!*account) return std::string("{}");
  auto own = own_request(ctx, **account);
  if (!own) return tl::unexpected(own.error());
  if (!*own || (*own)->state != DeviceRecoveryState::Recovering) return std::string("{}");
  auto key = held_key(ctx, **account);
  if (!key) return tl::unexpected(key.error());
  // The request moves to Ready only once the key is actually held.
  if (!*key) return std::string("{}");
  if (auto r = ctx.network.accounts().set_device_recovery_state(
          (*own)->code, DeviceRecoveryState::Ready, std::nullopt, std::nullopt);
      !r) {
    return tl::unexpected(r.error());
  }
  return std::string("{}");
}

}  // namespace tovanel::service
