/*
 * Carries a device through sign-in by e-mail code and then makes its profile act as the signed-in
 * account. request_code validates the address, refuses while signed in to another e-mail, stores a
 * fresh code for this device in the network's account store and logs it once the transaction
 * commits. sign_in checks that stored code for expiry, attempt count and match, finds or creates
 * the account, enrolls the device, makes the account key when the account has none, and calls
 * adopt_locally. adopt_locally moves the profile's rows from the old account id to the new one and
 * changes ctx.account only after the commit. set_display_name, write_status and adopt_account read
 * or change the account that signed_in reports.
 */
#include "service/operations/sign_in_operations.h"

#include <openssl/crypto.h>

#include <array>
#include <string_view>

#include "service/account/account_codes.h"
#include "service/base/random_ids.h"
#include "service/base/service_log.h"
#include "service/operations/account_access.h"
#include "service/store/profile_meta.h"
#include "store/account/record.h"

namespace tovanel::service {

namespace {

using account_access::first_device_key;
using account_access::hold_key;
using account_access::normalised_email;
using account_access::require_signed_in;
using account_access::signed_in;

constexpr std::string_view kInvalidEmail = "Enter a valid email address.";
constexpr std::string_view kMalformedCode = "Enter the eight-digit code from the email.";
constexpr std::string_view kNoCode =
    "No sign-in code was requested on this device. Request a code first.";
constexpr std::string_view kWrongCode =
    "That sign-in code is not correct. Check the email and try again.";
constexpr std::string_view kExpiredCode = "That sign-in code has expired. Request a new code.";
constexpr std::string_view kTooManyAttempts = "Too many wrong sign-in codes. Request a new code.";
constexpr std::string_view kOtherAccount = "This device is already signed in to another account.";

// The profile's rows that name its old account now name `account`, and the
// profile acts as that account from the commit on.
Result<void> adopt_locally(Context& ctx, const AccountRecord& account) {
  // Already acting as this account: nothing to move, so adopt_account can run again and again at
  // no cost.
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
  // Row::Ready means the new id already has an account row in this profile.
  const bool known = *row == Row::Ready;
  // Every profile column that names an account is moved from the old id to the new one.
  static constexpr std::array<const char*, 3> kReferences = {
      "UPDATE volumes SET owner = ?1 WHERE owner = ?2",
      "UPDATE volume_grants SET account = ?1 WHERE account = ?2",
      "UPDATE sessions SET creator = ?1 WHERE creator = ?2",
  };
  for (const char* sql : kReferences) {
    auto st = ctx.db.prepare(sql);
    if (!st) return tl::unexpected(st.error());
    st->bind(1, account.id).bind(2, old);
    if (auto r = st->run(); !r) return r;
  }
  // If the new id already has a row, the old row goes; otherwise the old row takes the new id and
  // the account's e-mail. Either way one row remains.
  auto st = ctx.db.prepare(known ? "DELETE FROM accounts WHERE id = ?2"
                                 : "UPDATE accounts SET id = ?1, email = ?3 WHERE id = ?2");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, account.id).bind(2, old);
  // Only the UPDATE has a third parameter.
  if (!known) st->bind(3, account.email);
  if (auto r = st->run(); !r) return r;
  if (auto r = profile_meta::put(ctx.db, "account", account.id.to_string()); !r) return r;
  // The context keeps acting as the old account until the commit, so a rolled-back transaction
  // leaves it unchanged.
  ctx.after_commit.emplace_back([&ctx, id = account.id] { ctx.account = id; });
  return {};
}

}  // namespace

Outcome SignInOperations::prepare_sign_in(Context&, const node::PrepareSignIn&) {
  return std::string(R"({"sign_in_available":true})");
}

Outcome SignInOperations::request_code(Context& ctx, const node::RequestCode& op) {
  // The raw address is checked before normalising; the normalised form is what is compared and
  // stored.
  if (!store::is_email_address(op.email)) return fail(kInvalidEmail);
  const std::string email = normalised_email(op.email);
  auto current = signed_in(ctx);
  if (!current) return tl::unexpected(current.error());
  // A device signed in to the same e-mail may request a code again.
  if (*current && (*current)->email != email) return fail(kOtherAccount);
  const std::string code = account_codes::sign_in_code();
  auto put = ctx.network.accounts().put_sign_in_code(
      ctx.device.id, SignInCode{email, code, ctx.now() + kSignInCodeSeconds, 0});
  if (!put) return tl::unexpected(put.error());
  // Only a committed code is worth reading: the line follows the commit.
  ctx.after_commit.emplace_back(
      [line = "sign-in code for " + email + ": " + code] { log_line(line); });
  return std::string(R"({"code_sent":true})");
}

Outcome SignInOperations::sign_in(Context& ctx, const node::SignIn& op) {
  if (!store::is_email_code(op.code)) return fail(kMalformedCode);
  AccountStore& accounts = ctx.network.accounts();
  auto pending = accounts.sign_in_code(ctx.device.id);
  if (!pending) return tl::unexpected(pending.error());
  if (!*pending) return fail(kNoCode);
  SignInCode& code = **pending;
  // Expiry is inclusive: at exactly expires_at the code is refused.
  if (ctx.now() >= code.expires_at) return fail(kExpiredCode);
  if (code.attempts >= kSignInAttempts) return fail(kTooManyAttempts);
  // A constant-time comparison over the code's kEmailCodeDigits bytes, after is_email_code has
  // checked the entry's form.
  if (CRYPTO_memcmp(code.code.data(), op.code.data(), store::kEmailCodeDigits) != 0) {
    // The attempt counts even though the request fails.
    if (auto r = accounts.set_sign_in_attempts(ctx.device.id, code.attempts + 1); !r) {
      return tl::unexpected(r.error());
    }
    // Asks for the transaction to commit despite the failure, so the raised count is kept; a fifth
    // wrong try stores 5 and answers kTooManyAttempts at once.
    ctx.commit_failure = true;
    return fail(code.attempts + 1 >= kSignInAttempts ? kTooManyAttempts : kWrongCode);
  }
  auto current = signed_in(ctx);
  if (!current) return tl::unexpected(current.error());
  // Checked again after the match, against the e-mail the code was requested for.
  if (*current && (*current)->email != code.email) return fail(kOtherAccount);
  // The code is dropped once it matches, so each code signs in only once.
  if (auto r = accounts.drop_sign_in_code(ctx.device.id); !r) return tl::unexpected(r.error());

  auto found = accounts.account_by_email(code.email);
  if (!found) return tl::unexpected(found.error());
  AccountRecord account;
  if (*found) {
    account = std::move(**found);
  } else {
    // A new account has no display name and no public key yet, so the key branch below runs for
    // it.
    account = AccountRecord{random_id(), code.email, std::nullopt, std::nullopt, ctx.now()};
    if (auto r = accounts.create_account(account); !r) return tl::unexpected(r.error());
  }
  // The device is enrolled with its own public key whether the account is new or not.
  if (auto r =
          accounts.enroll_device(ctx.device.id, account.id, ctx.device.keys.public_key, ctx.now());
      !r) {
    return tl::unexpected(r.error());
  }
  // The first device of an account makes its key; it then has to save a
  // recovery secret ("setup").
  if (!account.public_key) {
    auto pair = first_device_key(ctx, account.id);
    if (!pair) return tl::unexpected(pair.error());
    if (auto r = accounts.set_public_key(account.id, pair->public_key); !r) {
      return tl::unexpected(r.error());
    }
    // The local copy gets the key too, so hold_key sees the account as it now stands.
    account.public_key = pair->public_key;
    if (auto r = hold_key(ctx, account, pair->private_key); !r) return tl::unexpected(r.error());
  }
  if (auto r = adopt_locally(ctx, account); !r) return tl::unexpected(r.error());
  return std::string(R"({"signed_in":true})");
}

Outcome SignInOperations::set_display_name(Context& ctx, const node::SetDisplayName& op) {
  // The name is checked before sign-in is required, so an invalid name fails even when signed out.
  if (auto valid = store::validate_display_name(op.name); !valid) {
    return fail(valid.error().to_string());
  }
  auto account = require_signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  if (auto r = ctx.network.accounts().set_display_name(account->id, op.name); !r) {
    return tl::unexpected(r.error());
  }
  // The reply echoes the name as given.
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("display_name");
  w.string(op.name);
  w.end_object();
  return out;
}

Result<void> SignInOperations::write_status(Context& ctx, json::Writer& w) {
  auto account = signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  w.key("enrolled");
  w.boolean(account->has_value());
  w.key("account_profile");
  // Signed out gives "enrolled":false and "account_profile":null; signed in always writes
  // "initialized":true, with a null display name when none is set.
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

Outcome SignInOperations::adopt_account(Context& ctx) {
  auto account = signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  // Signed out: nothing to adopt, and the reply is still {}.
  if (*account) {
    if (auto r = adopt_locally(ctx, **account); !r) return tl::unexpected(r.error());
  }
  return std::string("{}");
}

}  // namespace tovanel::service
