/*
 * Reads and writes the network's account tables (accounts, devices, sign-in codes, recovery
 * backups and device recoveries) through the shared Database, with one prepared statement per
 * call. Lookups go through one_row, which gives an empty optional when no row matches and an error
 * only when preparing, stepping or reading fails. Writes to accounts, devices, backups and
 * recoveries are followed by a note in the change log under the Account or Device scope, and only
 * after the statement ran. Sign-in code writes note nothing. A failed note is returned as the
 * method's error even though its statement has already run.
 */
#include "service/network/sqlite/sqlite_account_store.h"

#include <algorithm>
#include <cstring>

namespace tovanel::service {

namespace {

// Reads a fixed-size key from a blob column. NULL, or a blob of any length other than a
// PublicKey's, gives nullopt, so a short or long blob reads as no key rather than as a partial
// one.
std::optional<PublicKey> key_column(const Statement& st, int column) {
  if (st.is_null(column)) return std::nullopt;
  auto bytes = st.blob(column);
  PublicKey key{};
  if (bytes.size() != key.size()) return std::nullopt;
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

std::vector<std::uint8_t> bytes_column(const Statement& st, int column) {
  auto bytes = st.blob(column);
  return {bytes.begin(), bytes.end()};
}

// Runs a prepared lookup and reads at most its first row with `read`. A preparation error passed
// in as `st` is returned unchanged, which is why callers bind only when preparing succeeded. No
// row gives an empty optional, and `read` may itself fail, as read_recovery does.
template <class T, class Read>
Result<std::optional<T>> one_row(Result<Statement> st, Read read) {
  if (!st) return tl::unexpected(st.error());
  auto row = st->step();
  if (!row) return tl::unexpected(row.error());
  if (*row == Row::Done) return std::optional<T>();
  return read(*st);
}

// This order fixes the indexes read_account uses: 0 id, 1 email, 2 display_name, 3 public_key, 4
// created_at.
constexpr std::string_view kAccountColumns = "id, email, display_name, public_key, created_at";

Result<std::optional<AccountRecord>> read_account(Statement& st) {
  AccountRecord a;
  a.id = st.id(0);
  a.email = std::string(st.text(1));
  // A NULL display name leaves the optional empty, and a stored key of the wrong length also reads
  // as no key.
  if (!st.is_null(2)) a.display_name = std::string(st.text(2));
  a.public_key = key_column(st, 3);
  a.created_at = st.integer(4);
  return a;
}

// read_recovery reads indexes 0 to 8 in this order; approved_by is written by
// set_device_recovery_state but not read back.
constexpr std::string_view kRecoveryColumns =
    "code, account, device, device_name, device_key, state, created_at, expires_at, sealed";

Result<std::optional<DeviceRecovery>> read_recovery(Statement& st) {
  DeviceRecovery r;
  r.code = std::string(st.text(0));
  r.account = st.id(1);
  r.device = st.id(2);
  r.device_name = std::string(st.text(3));
  auto key = key_column(st, 4);
  auto state = state_from_name(st.text(5));
  // Unlike an account's key, a recovery's device key and state are required. A missing or
  // wrong-length key, or a state name that state_from_name rejects, makes the whole row an error
  // rather than a partial record.
  if (!key || !state) return fail(kCorruptStore);
  r.device_key = *key;
  r.state = *state;
  r.created_at = st.integer(6);
  r.expires_at = st.integer(7);
  // sealed stays NULL from add_device_recovery until set_device_recovery_state supplies it.
  if (!st.is_null(8)) r.sealed = bytes_column(st, 8);
  return r;
}

}  // namespace

Result<std::optional<AccountRecord>> SqliteAccountStore::account(const store::Id& id) {
  // Only the fixed column list is joined into the query text; the looked-up value is always bound
  // as ?1.
  auto st = db_.prepare("SELECT " + std::string(kAccountColumns) + " FROM accounts WHERE id = ?1");
  if (st) st->bind(1, id);
  return one_row<AccountRecord>(std::move(st), read_account);
}

Result<std::optional<AccountRecord>> SqliteAccountStore::account_by_email(std::string_view email) {
  auto st =
      db_.prepare("SELECT " + std::string(kAccountColumns) + " FROM accounts WHERE email = ?1");
  if (st) st->bind(1, email);
  return one_row<AccountRecord>(std::move(st), read_account);
}

Result<void> SqliteAccountStore::create_account(const AccountRecord& a) {
  auto st = db_.prepare(
      "INSERT INTO accounts(id, email, display_name, public_key, created_at) "
      "VALUES(?1, ?2, ?3, ?4, ?5)");
  if (!st) return tl::unexpected(st.error());
  // Binding is by index, so call order does not matter. Indexes 3 and 4 are bound below, as NULL
  // when the record lacks them.
  st->bind(1, a.id).bind(2, a.email).bind(5, a.created_at);
  if (a.display_name)
    st->bind(3, *a.display_name);
  else
    st->bind_null(3);
  if (a.public_key)
    st->bind_blob(4, *a.public_key);
  else
    st->bind_null(4);
  // The change is noted only once the insert succeeded; a failed insert leaves the log untouched.
  if (auto r = st->run(); !r) return r;
  return log_.note(ChangeScope::Account, a.id.to_string());
}

Result<void> SqliteAccountStore::set_display_name(const store::Id& account, std::string_view name) {
  auto st = db_.prepare("UPDATE accounts SET display_name = ?2 WHERE id = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, account).bind(2, name);
  if (auto r = st->run(); !r) return r;
  return log_.note(ChangeScope::Account, account.to_string());
}

Result<void> SqliteAccountStore::set_public_key(const store::Id& account, const PublicKey& key) {
  auto st = db_.prepare("UPDATE accounts SET public_key = ?2 WHERE id = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, account).bind_blob(2, key);
  if (auto r = st->run(); !r) return r;
  return log_.note(ChangeScope::Account, account.to_string());
}

Result<std::optional<store::Id>> SqliteAccountStore::device_account(const store::Id& device) {
  auto st = db_.prepare("SELECT account FROM devices WHERE id = ?1");
  if (st) st->bind(1, device);
  return one_row<store::Id>(
      std::move(st), [](Statement& s) -> Result<std::optional<store::Id>> { return s.id(0); });
}

Result<void> SqliteAccountStore::enroll_device(const store::Id& device, const store::Id& account,
                                               const PublicKey& device_key, std::int64_t now) {
  // This is an upsert keyed by device id. A device that is already enrolled is moved to `account`
  // with the new key and sign-in time instead of failing.
  auto st = db_.prepare(
      "INSERT INTO devices(id, account, public_key, signed_in_at) VALUES(?1, ?2, ?3, ?4) "
      "ON CONFLICT(id) DO UPDATE SET account = excluded.account, "
      "public_key = excluded.public_key, signed_in_at = excluded.signed_in_at");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, device).bind(2, account).bind_blob(3, device_key).bind(4, now);
  if (auto r = st->run(); !r) return r;
  // Both the device and the account it now belongs to are noted, so watchers of either scope look
  // again.
  if (auto r = log_.note(ChangeScope::Device, device.to_string()); !r) return r;
  return log_.note(ChangeScope::Account, account.to_string());
}

Result<std::optional<SignInCode>> SqliteAccountStore::sign_in_code(const store::Id& device) {
  auto st =
      db_.prepare("SELECT email, code, expires_at, attempts FROM sign_in_codes WHERE device = ?1");
  if (st) st->bind(1, device);
  return one_row<SignInCode>(std::move(st), [](Statement& s) -> Result<std::optional<SignInCode>> {
    return SignInCode{std::string(s.text(0)), std::string(s.text(1)), s.integer(2), s.integer(3)};
  });
}

// There is one pending code per device: a new code replaces the earlier one, attempts included.
// Sign-in codes are never noted in the change log, here or in the two methods below.
Result<void> SqliteAccountStore::put_sign_in_code(const store::Id& device, const SignInCode& code) {
  auto st = db_.prepare(
      "INSERT INTO sign_in_codes(device, email, code, expires_at, attempts) "
      "VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(device) DO UPDATE SET email = excluded.email, "
      "code = excluded.code, expires_at = excluded.expires_at, attempts = excluded.attempts");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, device)
      .bind(2, code.email)
      .bind(3, code.code)
      .bind(4, code.expires_at)
      .bind(5, code.attempts);
  return st->run();
}

Result<void> SqliteAccountStore::set_sign_in_attempts(const store::Id& device,
                                                      std::int64_t attempts) {
  // For a device with no pending code, this changes no row and still succeeds.
  auto st = db_.prepare("UPDATE sign_in_codes SET attempts = ?2 WHERE device = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, device).bind(2, attempts);
  return st->run();
}

Result<void> SqliteAccountStore::drop_sign_in_code(const store::Id& device) {
  auto st = db_.prepare("DELETE FROM sign_in_codes WHERE device = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, device);
  return st->run();
}

Result<std::optional<RecoveryBackup>> SqliteAccountStore::recovery_backup(
    const store::Id& account) {
  auto st = db_.prepare(
      "SELECT kdf_log_n, kdf_r, kdf_p, salt, nonce, sealed, saved_at FROM recovery_backups "
      "WHERE account = ?1");
  if (st) st->bind(1, account);
  return one_row<RecoveryBackup>(
      std::move(st), [](Statement& s) -> Result<std::optional<RecoveryBackup>> {
        // This initialisation is positional: the select's columns 0 to 6 must stay in the order of
        // RecoveryBackup's members, which put_recovery_backup binds by name.
        return RecoveryBackup{s.integer(0),       s.integer(1),       s.integer(2),
                              bytes_column(s, 3), bytes_column(s, 4), bytes_column(s, 5),
                              s.integer(6)};
      });
}

Result<void> SqliteAccountStore::put_recovery_backup(const store::Id& account,
                                                     const RecoveryBackup& b) {
  // There is one backup per account, so saving again overwrites every field of the earlier backup.
  auto st = db_.prepare(
      "INSERT INTO recovery_backups(account, kdf_log_n, kdf_r, kdf_p, salt, nonce, sealed, "
      "saved_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(account) DO UPDATE SET "
      "kdf_log_n = excluded.kdf_log_n, kdf_r = excluded.kdf_r, kdf_p = excluded.kdf_p, "
      "salt = excluded.salt, nonce = excluded.nonce, sealed = excluded.sealed, "
      "saved_at = excluded.saved_at");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, account)
      .bind(2, b.kdf_log_n)
      .bind(3, b.kdf_r)
      .bind(4, b.kdf_p)
      .bind_blob(5, b.salt)
      .bind_blob(6, b.nonce)
      .bind_blob(7, b.sealed)
      .bind(8, b.saved_at);
  if (auto r = st->run(); !r) return r;
  return log_.note(ChangeScope::Account, account.to_string());
}

Result<void> SqliteAccountStore::add_device_recovery(const DeviceRecovery& r) {
  // A new request always starts unsealed, and set_device_recovery_state fills sealed in later.
  auto st = db_.prepare(
      "INSERT INTO device_recoveries(code, account, device, device_name, device_key, state, "
      "created_at, expires_at, sealed) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULL)");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, r.code)
      .bind(2, r.account)
      .bind(3, r.device)
      .bind(4, r.device_name)
      .bind_blob(5, r.device_key)
      .bind(6, state_name(r.state))
      .bind(7, r.created_at)
      .bind(8, r.expires_at);
  if (auto run = st->run(); !run) return run;
  if (auto n = log_.note(ChangeScope::Device, r.device.to_string()); !n) return n;
  return log_.note(ChangeScope::Account, r.account.to_string());
}

Result<std::optional<DeviceRecovery>> SqliteAccountStore::device_recovery(std::string_view code) {
  auto st = db_.prepare("SELECT " + std::string(kRecoveryColumns) +
                        " FROM device_recoveries WHERE code = ?1");
  if (st) st->bind(1, code);
  return one_row<DeviceRecovery>(std::move(st), read_recovery);
}

Result<std::optional<DeviceRecovery>> SqliteAccountStore::latest_device_recovery(
    const store::Id& device) {
  // Gives the newest request by created_at. When two share a created_at, the higher rowid (the
  // later insert) wins: requests at 100 with rowids 7 and 9 give rowid 9.
  auto st = db_.prepare("SELECT " + std::string(kRecoveryColumns) +
                        " FROM device_recoveries WHERE device = ?1 "
                        "ORDER BY created_at DESC, rowid DESC LIMIT 1");
  if (st) st->bind(1, device);
  return one_row<DeviceRecovery>(std::move(st), read_recovery);
}

Result<void> SqliteAccountStore::set_device_recovery_state(
    std::string_view code, DeviceRecoveryState state,
    const std::optional<std::vector<std::uint8_t>>& sealed, const std::optional<store::Id>& by) {
  // The row is read first for two reasons. An unknown code would make the UPDATE match no row and
  // still succeed, and the row's device and account are what the change log must note.
  auto current = device_recovery(code);
  if (!current) return tl::unexpected(current.error());
  if (!*current) return fail("device recovery request not found");
  // coalesce keeps the stored sealed blob and approver when the caller passes nullopt, so these
  // can be set or replaced here but never cleared back to NULL.
  auto st = db_.prepare(
      "UPDATE device_recoveries SET state = ?2, sealed = coalesce(?3, sealed), "
      "approved_by = coalesce(?4, approved_by) WHERE code = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, code).bind(2, state_name(state));
  if (sealed)
    st->bind_blob(3, *sealed);
  else
    st->bind_null(3);
  if (by)
    st->bind(4, *by);
  else
    st->bind_null(4);
  if (auto r = st->run(); !r) return r;
  if (auto n = log_.note(ChangeScope::Device, (*current)->device.to_string()); !n) return n;
  return log_.note(ChangeScope::Account, (*current)->account.to_string());
}

}  // namespace tovanel::service
