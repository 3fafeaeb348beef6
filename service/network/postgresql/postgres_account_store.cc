/*
 * Implements AccountStore over PostgreSQL through PostgresNetwork. Each method builds
 * parameterised SQL and runs it with db().query or write(), and the column readers below turn
 * result rows into records. Reads go through one_row, which looks only at row 0 and reports a
 * malformed value as a corrupt network database. Writes to accounts, devices, backups and recovery
 * requests are followed by Account or Device notes in the change log; sign-in code writes note
 * nothing. Parameters are appended in the order of their $n placeholders, so an absent optional
 * pushes a null instead of being skipped.
 */
#include "service/network/postgresql/postgres_account_store.h"

#include <algorithm>

#include "service/network/postgresql/postgres_network.h"

namespace tovanel::service {

namespace {

// One message for every malformed row read here, whatever the column.
constexpr std::string_view kCorrupt = "corrupt network database";

// Reads row 0's column as an Id. A null value, or any length other than Id::Bytes, gives nullopt,
// which callers report as corrupt.
std::optional<store::Id> id_column(const PostgresRows& rows, int column) {
  auto bytes = rows.bytes(0, column);
  store::Id::Bytes raw{};
  if (rows.is_null(0, column) || bytes.size() != raw.size()) return std::nullopt;
  std::copy(bytes.begin(), bytes.end(), raw.begin());
  return store::Id::from_bytes(raw);
}

// The same rule applies to a public key: the stored bytes must match PublicKey's size exactly.
std::optional<PublicKey> key_column(const PostgresRows& rows, int column) {
  auto bytes = rows.bytes(0, column);
  PublicKey key{};
  if (rows.is_null(0, column) || bytes.size() != key.size()) return std::nullopt;
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

// Copies row 0's column into an owned vector. Callers check for null first where null is allowed.
std::vector<std::uint8_t> bytes_column(const PostgresRows& rows, int column) {
  auto bytes = rows.bytes(0, column);
  return {bytes.begin(), bytes.end()};
}

std::span<const std::uint8_t> id_bytes(const store::Id& id) {
  return id.bytes();
}

// Runs a query for at most one row and reads it with `read`.
template <class T, class Read>
Result<std::optional<T>> one_row(PostgresNetwork& n, const std::string& sql,
                                 const PostgresParams& params, Read read) {
  // The third argument limits the query to one row. An empty result is an absent record, not a
  // failure, and a query error is passed on unchanged.
  auto rows = n.db().query(sql, params, 1);
  if (!rows) return tl::unexpected(rows.error());
  if (rows->empty()) return std::optional<T>();
  return read(*rows);
}

// read_account's column indexes 0 to 4 depend on this order.
constexpr std::string_view kAccountColumns = "id, email, display_name, public_key, created_at";

// id and created_at are required. A null display_name or public_key stays unset, but a present key
// of the wrong length makes the row corrupt rather than being dropped.
Result<std::optional<AccountRecord>> read_account(const PostgresRows& rows) {
  AccountRecord a;
  auto id = id_column(rows, 0);
  auto created = rows.integer(0, 4);
  if (!id || !created) return fail(std::string(kCorrupt));
  a.id = *id;
  a.email = std::string(rows.text(0, 1));
  if (!rows.is_null(0, 2)) a.display_name = std::string(rows.text(0, 2));
  if (!rows.is_null(0, 3)) {
    a.public_key = key_column(rows, 3);
    if (!a.public_key) return fail(std::string(kCorrupt));
  }
  a.created_at = *created;
  return a;
}

// read_recovery's column indexes 0 to 8 follow this order.
constexpr std::string_view kRecoveryColumns =
    "code, account, device, device_name, device_key, state, created_at, expires_at, sealed";

// Every required field is checked before any is stored. A state name not found in
// kDeviceRecoveryStateNames makes the row corrupt. A null sealed column leaves sealed empty, which
// is the case until approval.
Result<std::optional<DeviceRecovery>> read_recovery(const PostgresRows& rows) {
  DeviceRecovery r;
  r.code = std::string(rows.text(0, 0));
  auto account = id_column(rows, 1);
  auto device = id_column(rows, 2);
  auto key = key_column(rows, 4);
  auto state = state_from_name(rows.text(0, 5));
  auto created = rows.integer(0, 6);
  auto expires = rows.integer(0, 7);
  if (!account || !device || !key || !state || !created || !expires) {
    return fail(std::string(kCorrupt));
  }
  r.account = *account;
  r.device = *device;
  r.device_name = std::string(rows.text(0, 3));
  r.device_key = *key;
  r.state = *state;
  r.created_at = *created;
  r.expires_at = *expires;
  if (!rows.is_null(0, 8)) r.sealed = bytes_column(rows, 8);
  return r;
}

}  // namespace

// Looks up the account by its raw Id bytes and appends the network's lock clause, as every select
// in this file does.
Result<std::optional<AccountRecord>> PostgresAccountStore::account(const store::Id& id) {
  return one_row<AccountRecord>(network_,
                                "SELECT " + std::string(kAccountColumns) +
                                    " FROM accounts WHERE id = $1" +
                                    std::string(network_.lock_clause()),
                                PostgresParams().bytes(id_bytes(id)), read_account);
}

Result<std::optional<AccountRecord>> PostgresAccountStore::account_by_email(
    std::string_view email) {
  // The email must match the stored text exactly. Records hold it trimmed and lower-case, so an
  // address passed with other case or spacing finds no row.
  return one_row<AccountRecord>(network_,
                                "SELECT " + std::string(kAccountColumns) +
                                    " FROM accounts WHERE email = $1" +
                                    std::string(network_.lock_clause()),
                                PostgresParams().text(email), read_account);
}

Result<void> PostgresAccountStore::create_account(const AccountRecord& a) {
  // Parameters $1 to $5 are pushed in column order, and each null() holds the place of an absent
  // optional.
  PostgresParams p;
  p.bytes(id_bytes(a.id)).text(a.email);
  if (a.display_name)
    p.text(*a.display_name);
  else
    p.null();
  if (a.public_key)
    p.bytes(*a.public_key);
  else
    p.null();
  p.integer(a.created_at);
  if (auto r =
          network_.write("INSERT INTO accounts(id, email, display_name, public_key, created_at) "
                         "VALUES($1, $2, $3, $4, $5)",
                         p);
      !r) {
    // If the insert fails, the method returns before any change is noted.
    return r;
  }
  // The note is written in the caller's network transaction, so it is kept only if the insert
  // commits with it.
  return network_.note(ChangeScope::Account, a.id.to_string());
}

Result<void> PostgresAccountStore::set_display_name(const store::Id& account,
                                                    std::string_view name) {
  // Updating an unknown account touches no row, but the change is noted all the same.
  if (auto r = network_.write("UPDATE accounts SET display_name = $2 WHERE id = $1",
                              PostgresParams().bytes(id_bytes(account)).text(name));
      !r) {
    return r;
  }
  return network_.note(ChangeScope::Account, account.to_string());
}

Result<void> PostgresAccountStore::set_public_key(const store::Id& account, const PublicKey& key) {
  // Follows set_display_name's pattern, but writes the key column.
  if (auto r = network_.write("UPDATE accounts SET public_key = $2 WHERE id = $1",
                              PostgresParams().bytes(id_bytes(account)).bytes(key));
      !r) {
    return r;
  }
  return network_.note(ChangeScope::Account, account.to_string());
}

Result<std::optional<store::Id>> PostgresAccountStore::device_account(const store::Id& device) {
  // Returns the enrolled account's Id; a null or malformed account column is reported as corrupt.
  return one_row<store::Id>(
      network_, "SELECT account FROM devices WHERE id = $1" + std::string(network_.lock_clause()),
      PostgresParams().bytes(id_bytes(device)),
      [](const PostgresRows& rows) -> Result<std::optional<store::Id>> {
        auto id = id_column(rows, 0);
        if (!id) return fail(std::string(kCorrupt));
        return id;
      });
}

Result<void> PostgresAccountStore::enroll_device(const store::Id& device, const store::Id& account,
                                                 const PublicKey& device_key, std::int64_t now) {
  // This is an upsert. An already enrolled device is moved to the new account with the new key and
  // time, which is how a later sign-in replaces an earlier one.
  if (auto r = network_.write(
          "INSERT INTO devices(id, account, public_key, signed_in_at) VALUES($1, $2, $3, $4) "
          "ON CONFLICT(id) DO UPDATE SET account = excluded.account, "
          "public_key = excluded.public_key, signed_in_at = excluded.signed_in_at",
          PostgresParams()
              .bytes(id_bytes(device))
              .bytes(id_bytes(account))
              .bytes(device_key)
              .integer(now));
      !r) {
    return r;
  }
  // Both the device and the account are noted. If the first note fails, the second is skipped and
  // the error is returned.
  if (auto r = network_.note(ChangeScope::Device, device.to_string()); !r) return r;
  return network_.note(ChangeScope::Account, account.to_string());
}

Result<std::optional<SignInCode>> PostgresAccountStore::sign_in_code(const store::Id& device) {
  // The columns are 0 email, 1 code, 2 expires_at and 3 attempts; only the two integers are
  // checked.
  return one_row<SignInCode>(
      network_,
      "SELECT email, code, expires_at, attempts FROM sign_in_codes WHERE device = $1" +
          std::string(network_.lock_clause()),
      PostgresParams().bytes(id_bytes(device)),
      [](const PostgresRows& rows) -> Result<std::optional<SignInCode>> {
        auto expires = rows.integer(0, 2);
        auto attempts = rows.integer(0, 3);
        if (!expires || !attempts) return fail(std::string(kCorrupt));
        return SignInCode{std::string(rows.text(0, 0)), std::string(rows.text(0, 1)), *expires,
                          *attempts};
      });
}

Result<void> PostgresAccountStore::put_sign_in_code(const store::Id& device,
                                                    const SignInCode& code) {
  // The upsert is keyed by device, so the device's code, email, expiry and attempt count are all
  // replaced together. No change is noted.
  return network_.write(
      "INSERT INTO sign_in_codes(device, email, code, expires_at, attempts) "
      "VALUES($1, $2, $3, $4, $5) ON CONFLICT(device) DO UPDATE SET email = excluded.email, "
      "code = excluded.code, expires_at = excluded.expires_at, attempts = excluded.attempts",
      PostgresParams()
          .bytes(id_bytes(device))
          .text(code.email)
          .text(code.code)
          .integer(code.expires_at)
          .integer(code.attempts));
}

Result<void> PostgresAccountStore::set_sign_in_attempts(const store::Id& device,
                                                        std::int64_t attempts) {
  // Leaves the code and expiry untouched; when the device has no pending code, no row changes.
  return network_.write("UPDATE sign_in_codes SET attempts = $2 WHERE device = $1",
                        PostgresParams().bytes(id_bytes(device)).integer(attempts));
}

Result<void> PostgresAccountStore::drop_sign_in_code(const store::Id& device) {
  // Deleting an absent code removes no row.
  return network_.write("DELETE FROM sign_in_codes WHERE device = $1",
                        PostgresParams().bytes(id_bytes(device)));
}

Result<std::optional<RecoveryBackup>> PostgresAccountStore::recovery_backup(
    const store::Id& account) {
  // RecoveryBackup is built positionally as n, r, p, salt, nonce, sealed and saved_at, which
  // matches both the selected columns and the struct's member order.
  return one_row<RecoveryBackup>(
      network_,
      "SELECT kdf_log_n, kdf_r, kdf_p, salt, nonce, sealed, saved_at FROM recovery_backups "
      "WHERE account = $1" +
          std::string(network_.lock_clause()),
      PostgresParams().bytes(id_bytes(account)),
      [](const PostgresRows& rows) -> Result<std::optional<RecoveryBackup>> {
        auto n = rows.integer(0, 0);
        auto r = rows.integer(0, 1);
        auto p = rows.integer(0, 2);
        auto saved = rows.integer(0, 6);
        if (!n || !r || !p || !saved) return fail(std::string(kCorrupt));
        return RecoveryBackup{
            *n,    *r, *p, bytes_column(rows, 3), bytes_column(rows, 4), bytes_column(rows, 5),
            *saved};
      });
}

Result<void> PostgresAccountStore::put_recovery_backup(const store::Id& account,
                                                       const RecoveryBackup& b) {
  // The upsert is keyed by account and replaces every field together, so a row never pairs new KDF
  // parameters with an old salt or ciphertext.
  if (auto r = network_.write(
          "INSERT INTO recovery_backups(account, kdf_log_n, kdf_r, kdf_p, salt, nonce, sealed, "
          "saved_at) VALUES($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT(account) DO UPDATE SET "
          "kdf_log_n = excluded.kdf_log_n, kdf_r = excluded.kdf_r, kdf_p = excluded.kdf_p, "
          "salt = excluded.salt, nonce = excluded.nonce, sealed = excluded.sealed, "
          "saved_at = excluded.saved_at",
          PostgresParams()
              .bytes(id_bytes(account))
              .integer(b.kdf_log_n)
              .integer(b.kdf_r)
              .integer(b.kdf_p)
              .bytes(b.salt)
              .bytes(b.nonce)
              .bytes(b.sealed)
              .integer(b.saved_at));
      !r) {
    return r;
  }
  return network_.note(ChangeScope::Account, account.to_string());
}

Result<void> PostgresAccountStore::add_device_recovery(const DeviceRecovery& r) {
  // Every request is inserted with sealed NULL. The state is stored by its text name; for example,
  // Waiting is stored as waiting.
  if (auto w = network_.write(
          "INSERT INTO device_recoveries(code, account, device, device_name, device_key, state, "
          "created_at, expires_at, sealed) VALUES($1, $2, $3, $4, $5, $6, $7, $8, NULL)",
          PostgresParams()
              .text(r.code)
              .bytes(id_bytes(r.account))
              .bytes(id_bytes(r.device))
              .text(r.device_name)
              .bytes(r.device_key)
              .text(state_name(r.state))
              .integer(r.created_at)
              .integer(r.expires_at));
      !w) {
    return w;
  }
  // Both the requesting device and its account are noted, in that order.
  if (auto n = network_.note(ChangeScope::Device, r.device.to_string()); !n) return n;
  return network_.note(ChangeScope::Account, r.account.to_string());
}

Result<std::optional<DeviceRecovery>> PostgresAccountStore::device_recovery(std::string_view code) {
  return one_row<DeviceRecovery>(network_,
                                 "SELECT " + std::string(kRecoveryColumns) +
                                     " FROM device_recoveries WHERE code = $1" +
                                     std::string(network_.lock_clause()),
                                 PostgresParams().text(code), read_recovery);
}

Result<std::optional<DeviceRecovery>> PostgresAccountStore::latest_device_recovery(
    const store::Id& device) {
  // Takes the newest request by created_at. The made column breaks ties between requests with
  // equal created_at, and LIMIT 1 comes before the lock clause.
  return one_row<DeviceRecovery>(network_,
                                 "SELECT " + std::string(kRecoveryColumns) +
                                     " FROM device_recoveries WHERE device = $1 "
                                     "ORDER BY created_at DESC, made DESC LIMIT 1" +
                                     std::string(network_.lock_clause()),
                                 PostgresParams().bytes(id_bytes(device)), read_recovery);
}

Result<void> PostgresAccountStore::set_device_recovery_state(
    std::string_view code, DeviceRecoveryState state,
    const std::optional<std::vector<std::uint8_t>>& sealed, const std::optional<store::Id>& by) {
  // The current row is read first. It supplies the device and account to note, and it turns an
  // unknown code into a failure instead of an update that silently does nothing.
  auto current = device_recovery(code);
  if (!current) return tl::unexpected(current.error());
  if (!*current) return fail("device recovery request not found");
  PostgresParams p;
  // $1 is the code and $2 the state; $3 and $4 follow and are null when not given.
  p.text(code).text(state_name(state));
  if (sealed)
    p.bytes(*sealed);
  else
    p.null();
  if (by)
    p.bytes(id_bytes(*by));
  else
    p.null();
  // coalesce keeps the stored sealed key and approver when their parameter is null. Moving an
  // approved request to ready with neither given keeps both.
  if (auto r =
          network_.write("UPDATE device_recoveries SET state = $2, sealed = coalesce($3, sealed), "
                         "approved_by = coalesce($4, approved_by) WHERE code = $1",
                         p);
      !r) {
    return r;
  }
  // The notes use the row as read before the update; the update does not change its account or
  // device.
  if (auto n = network_.note(ChangeScope::Device, (*current)->device.to_string()); !n) return n;
  return network_.note(ChangeScope::Account, (*current)->account.to_string());
}

}  // namespace tovanel::service
