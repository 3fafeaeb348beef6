/*
 * Defines the database layout as an ordered list of migration steps and brings a database up to
 * the newest one. apply() opens a transaction, takes the migration advisory lock and reads the
 * stored version through version(). It then runs each step from that version on with script(),
 * records the new version and commits. A version beyond the known steps is refused, and any
 * failure rolls the whole transaction back. The steps' descriptions are logged only after the
 * commit succeeds.
 */
#include "service/network/postgresql/postgres_schema.h"

#include <array>
#include <string>

#include "service/base/service_log.h"

namespace tovanel::service {

namespace {

// Values are bounded where they are stored as well as where they are read:
// an honest writer can never store what a reader would refuse.
constexpr std::array kSteps = {
    PostgresMigration{"change log, accounts, devices, sign-in codes and recovery", R"sql(
CREATE TABLE changes(
  seq bigint PRIMARY KEY,
  origin bytea NOT NULL CHECK(octet_length(origin) = 16),
  scope text NOT NULL CHECK(length(scope) <= 32),
  key text NOT NULL CHECK(length(key) <= 256));
CREATE TABLE accounts(
  id bytea PRIMARY KEY CHECK(octet_length(id) = 16),
  email text NOT NULL UNIQUE CHECK(octet_length(email) <= 1024),
  display_name text CHECK(octet_length(display_name) <= 4096),
  public_key bytea CHECK(public_key IS NULL OR octet_length(public_key) = 32),
  created_at bigint NOT NULL);
CREATE TABLE devices(
  id bytea PRIMARY KEY CHECK(octet_length(id) = 16),
  account bytea NOT NULL REFERENCES accounts(id),
  public_key bytea NOT NULL CHECK(octet_length(public_key) = 32),
  signed_in_at bigint NOT NULL);
CREATE INDEX devices_by_account ON devices(account);
CREATE TABLE sign_in_codes(
  device bytea PRIMARY KEY CHECK(octet_length(device) = 16),
  email text NOT NULL CHECK(octet_length(email) <= 1024),
  code text NOT NULL CHECK(octet_length(code) <= 64),
  expires_at bigint NOT NULL,
  attempts bigint NOT NULL);
CREATE TABLE recovery_backups(
  account bytea PRIMARY KEY REFERENCES accounts(id),
  kdf_log_n bigint NOT NULL,
  kdf_r bigint NOT NULL,
  kdf_p bigint NOT NULL,
  salt bytea NOT NULL CHECK(octet_length(salt) <= 256),
  nonce bytea NOT NULL CHECK(octet_length(nonce) <= 256),
  sealed bytea NOT NULL CHECK(octet_length(sealed) <= 4096),
  saved_at bigint NOT NULL);
CREATE TABLE device_recoveries(
  code text PRIMARY KEY CHECK(octet_length(code) <= 256),
  made bigserial NOT NULL,
  account bytea NOT NULL REFERENCES accounts(id),
  device bytea NOT NULL CHECK(octet_length(device) = 16),
  device_name text NOT NULL CHECK(octet_length(device_name) <= 4096),
  device_key bytea NOT NULL CHECK(octet_length(device_key) = 32),
  state text NOT NULL CHECK(length(state) <= 32),
  created_at bigint NOT NULL,
  expires_at bigint NOT NULL,
  approved_by bytea CHECK(approved_by IS NULL OR octet_length(approved_by) = 16),
  sealed bytea CHECK(octet_length(sealed) <= 4096));
CREATE INDEX device_recoveries_by_device ON device_recoveries(device, created_at, made);
)sql"},
    PostgresMigration{"shared sessions and their app state", R"sql(
CREATE TABLE shared_sessions(
  id text PRIMARY KEY CHECK(length(id) = 64),
  selector_kind bigint NOT NULL,
  selector_id text NOT NULL CHECK(octet_length(selector_id) <= 256),
  build text NOT NULL CHECK(length(build) = 64),
  build_name text NOT NULL CHECK(octet_length(build_name) <= 4096),
  root bytea NOT NULL CHECK(octet_length(root) = 16),
  root_name text NOT NULL CHECK(octet_length(root_name) <= 4096),
  session_volume bytea NOT NULL CHECK(octet_length(session_volume) = 16),
  creator bytea NOT NULL CHECK(octet_length(creator) = 16),
  authority bigint NOT NULL,
  state text NOT NULL CHECK(octet_length(state) <= 4194304));
)sql"},
    PostgresMigration{"shared builds' bytes", R"sql(
CREATE TABLE build_chunks(
  build text NOT NULL CHECK(length(build) = 64),
  n bigint NOT NULL CHECK(n >= 0),
  bytes bytea NOT NULL CHECK(octet_length(bytes) <= 1048576),
  PRIMARY KEY(build, n));
-- Bundles are compressed already: no second try.
ALTER TABLE build_chunks ALTER COLUMN bytes SET STORAGE EXTERNAL;
CREATE TABLE shared_builds(
  id text PRIMARY KEY CHECK(length(id) = 64),
  size bigint NOT NULL CHECK(size >= 0),
  chunks bigint NOT NULL CHECK(chunks >= 0),
  personal_access bigint NOT NULL CHECK(personal_access BETWEEN 0 AND 2));
)sql"},
    PostgresMigration{"shared sessions' revisions", R"sql(
-- Every record there is counts as the first: the next publication from any
-- copy of it is taken once, and each after that only from the copy it
-- descends from.
ALTER TABLE shared_sessions ADD COLUMN revision bigint NOT NULL DEFAULT 1 CHECK(revision >= 1);
)sql"},
};

}  // namespace

// A step's index is the version it starts from: kSteps[v] takes a database from version v to v +
// 1, so current_version() is the count of steps and appending a step raises it by one.
std::span<const PostgresMigration> PostgresSchema::steps() {
  return kSteps;
}

Result<std::int64_t> PostgresSchema::version(PostgresConnection& db) {
  // A fresh database has no schema_version table yet, and selecting from a missing relation is an
  // error in PostgreSQL, so its existence is asked first. A result that is null or not one byte
  // wide counts as no table, so the version is 0.
  auto exists = db.query("SELECT to_regclass('schema_version') IS NOT NULL", {}, 1, 16);
  if (!exists) return tl::unexpected(exists.error());
  if (!exists->boolean(0, 0).value_or(false)) return 0;
  // At most one row is accepted, and apply() keeps it that way by deleting before inserting. An
  // empty table, as left by the CREATE IF NOT EXISTS in apply(), reads as version 0.
  auto rows = db.query("SELECT version FROM schema_version", {}, 1, 16);
  if (!rows) return tl::unexpected(rows.error());
  if (rows->empty()) return 0;
  auto v = rows->integer(0, 0);
  // A null, wrongly sized or negative version could not index the steps, so it is reported as
  // corruption rather than read as 0.
  if (!v || *v < 0) return fail("corrupt network database: schema version");
  return *v;
}

Result<void> PostgresSchema::apply(PostgresConnection& db) {
  // Everything, including the version table's creation, runs in this one transaction; PostgreSQL's
  // DDL is transactional, so a failure at any step leaves the database as it was.
  if (auto r = db.begin(); !r) return r;
  // The lambda returns how many steps it ran, so the log lines below can be written only after the
  // commit and only for steps that were committed.
  auto steps_applied = [&]() -> Result<std::int64_t> {
    // Held to the transaction's end: another service starting now waits
    // here and then finds the database up to date.
    if (auto r =
            db.exec("SELECT pg_advisory_xact_lock($1)", PostgresParams().integer(kMigrationLock));
        !r) {
      return tl::unexpected(r.error());
    }
    if (auto r = db.exec("CREATE TABLE IF NOT EXISTS schema_version(version bigint NOT NULL)");
        !r) {
      return tl::unexpected(r.error());
    }
    // Read only now, under the lock: a service that waited for the lock sees the version the one
    // before it committed and runs none of its steps again.
    auto from = version(db);
    if (!from) return tl::unexpected(from.error());
    if (*from > current_version()) {
      return fail(
          "store error: the network database was written by a newer tovanel-service "
          "(schema " +
          std::to_string(*from) + ")");
    }
    // With four steps and a stored version of 2, this runs kSteps[2] then kSteps[3]; from version
    // 4 it runs none.
    for (std::int64_t v = *from; v < current_version(); ++v) {
      if (auto r = db.script(kSteps[static_cast<std::size_t>(v)].sql); !r) {
        return tl::unexpected(r.error());
      }
    }
    // When no step ran, the version table is not written, and the transaction only took the lock
    // and read.
    if (*from < current_version()) {
      if (auto r = db.exec("DELETE FROM schema_version"); !r) return tl::unexpected(r.error());
      if (auto r = db.exec("INSERT INTO schema_version(version) VALUES($1)",
                           PostgresParams().integer(current_version()));
          !r) {
        return tl::unexpected(r.error());
      }
    }
    // The number of steps run: 2 when going from version 2 to 4, and 0 when already at 4.
    return current_version() - *from;
  }();
  if (!steps_applied) {
    // The transaction is abandoned as a whole, so no step of this run remains and the
    // transaction-level lock is released with it.
    db.rollback();
    return tl::unexpected(steps_applied.error());
  }
  if (auto r = db.commit(); !r) return r;
  // Recomputes the first step that ran from the count: with current_version() 4 and 2 steps
  // applied, it logs the descriptions of kSteps[2] and kSteps[3].
  for (std::int64_t v = current_version() - *steps_applied; v < current_version(); ++v) {
    log_line("network database: " + std::string(kSteps[static_cast<std::size_t>(v)].what));
  }
  return {};
}

}  // namespace tovanel::service
