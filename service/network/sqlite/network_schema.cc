/*
 * Holds the network database's migrations as an ordered array of SQL steps, indexed by the version
 * each step starts from, and applies them one transaction per step until the file reaches the
 * array's length.
 */
#include "service/network/sqlite/network_schema.h"

#include <array>
#include <string>

#include "service/base/service_log.h"
#include "service/store/schema_migration.h"
#include "service/store/transaction.h"

namespace tovanel::service {

namespace {

// There are three steps, so current_version() is 3. For example, a file at version 1 runs
// kSteps[1], then kSteps[2], and the next round finds 3 and commits an empty transaction.
constexpr std::array kSteps = {
    NetworkMigration{"change log, accounts, devices, sign-in codes and recovery", R"sql(
CREATE TABLE changes(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  origin BLOB NOT NULL CHECK(length(origin) = 16),
  scope TEXT NOT NULL,
  key TEXT NOT NULL);
CREATE TABLE accounts(
  id BLOB PRIMARY KEY CHECK(length(id) = 16),
  email TEXT NOT NULL UNIQUE,
  display_name TEXT,
  public_key BLOB CHECK(public_key IS NULL OR length(public_key) = 32),
  created_at INTEGER NOT NULL);
CREATE TABLE devices(
  id BLOB PRIMARY KEY CHECK(length(id) = 16),
  account BLOB NOT NULL REFERENCES accounts(id),
  public_key BLOB NOT NULL CHECK(length(public_key) = 32),
  signed_in_at INTEGER NOT NULL);
CREATE INDEX devices_by_account ON devices(account);
CREATE TABLE sign_in_codes(
  device BLOB PRIMARY KEY CHECK(length(device) = 16),
  email TEXT NOT NULL,
  code TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL);
CREATE TABLE recovery_backups(
  account BLOB PRIMARY KEY REFERENCES accounts(id),
  kdf_log_n INTEGER NOT NULL,
  kdf_r INTEGER NOT NULL,
  kdf_p INTEGER NOT NULL,
  salt BLOB NOT NULL,
  nonce BLOB NOT NULL,
  sealed BLOB NOT NULL,
  saved_at INTEGER NOT NULL);
CREATE TABLE device_recoveries(
  code TEXT PRIMARY KEY,
  account BLOB NOT NULL REFERENCES accounts(id),
  device BLOB NOT NULL CHECK(length(device) = 16),
  device_name TEXT NOT NULL,
  device_key BLOB NOT NULL CHECK(length(device_key) = 32),
  state TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  approved_by BLOB,
  sealed BLOB);
CREATE INDEX device_recoveries_by_device ON device_recoveries(device, created_at);
)sql"},
    NetworkMigration{"shared sessions and their app state", R"sql(
CREATE TABLE shared_sessions(
  id TEXT PRIMARY KEY CHECK(length(id) = 64),
  selector_kind INTEGER NOT NULL,
  selector_id TEXT NOT NULL,
  build TEXT NOT NULL CHECK(length(build) = 64),
  build_name TEXT NOT NULL,
  root BLOB NOT NULL CHECK(length(root) = 16),
  root_name TEXT NOT NULL,
  session_volume BLOB NOT NULL CHECK(length(session_volume) = 16),
  creator BLOB NOT NULL CHECK(length(creator) = 16),
  authority INTEGER NOT NULL,
  state TEXT NOT NULL);
)sql"},
    NetworkMigration{"shared sessions' revisions", R"sql(
-- Every record there is counts as the first: the next publication from any
-- copy of it is taken once, and each after that only from the copy it
-- descends from.
ALTER TABLE shared_sessions ADD COLUMN revision INTEGER NOT NULL DEFAULT 1 CHECK(revision >= 1);
)sql"},
};

}  // namespace

std::span<const NetworkMigration> NetworkSchema::steps() {
  return kSteps;
}

Result<void> NetworkSchema::apply(Database& db) {
  for (;;) {
    auto tx = Transaction::begin(db);
    if (!tx) return tl::unexpected(tx.error());
    // Read under the write lock: another service may have just migrated.
    auto version = SchemaMigration::version(db);
    if (!version) return tl::unexpected(version.error());
    // Any version past the last step known here is refused, so the file stays untouched.
    if (*version > current_version()) {
      return fail(
          "store error: the network database was written by a newer tovanel-service "
          "(schema " +
          std::to_string(*version) + ")");
    }
    if (*version == current_version()) return tx->commit();
    // Indexing by version works because step N always moves version N to N + 1, and a version
    // below current_version() is a valid index.
    const NetworkMigration& step = kSteps[static_cast<std::size_t>(*version)];
    if (auto r = db.exec(step.sql); !r) return r;
    // The version bump is written in the same transaction as the step, so the step and its new
    // number commit together.
    const std::string bump = "PRAGMA user_version=" + std::to_string(*version + 1) + ";";
    if (auto r = db.exec(bump.c_str()); !r) return r;
    if (auto r = tx->commit(); !r) return r;
    // Logged only after the commit succeeds. The loop then re-reads the version under a new
    // transaction, which ends it once no steps remain.
    log_line("network database: " + std::string(step.what));
  }
}

}  // namespace tovanel::service
