#include "service/store/schema_migration.h"

#include <array>
#include <string>

#include "service/store/transaction.h"

namespace tovanel::service {

namespace {

// Step N takes a file from version N to N + 1. Steps are never edited once
// shipped: a change is a new step.
constexpr std::array<const char*, SchemaMigration::kCurrentVersion> kSteps = {
    // 0 -> 1: accounts, volumes, builds, deployments and sessions.
    R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE accounts(
  id BLOB PRIMARY KEY CHECK(length(id) = 16),
  email TEXT NOT NULL UNIQUE);
CREATE TABLE volumes(
  id BLOB PRIMARY KEY CHECK(length(id) = 16),
  name TEXT NOT NULL,
  owner BLOB NOT NULL REFERENCES accounts(id),
  kind INTEGER NOT NULL,
  position INTEGER NOT NULL);
CREATE TABLE volume_grants(
  volume BLOB NOT NULL REFERENCES volumes(id) ON DELETE CASCADE,
  account BLOB NOT NULL REFERENCES accounts(id),
  write INTEGER NOT NULL,
  PRIMARY KEY(volume, account));
CREATE TABLE builds(
  id TEXT PRIMARY KEY CHECK(length(id) = 64),
  name TEXT NOT NULL,
  size INTEGER NOT NULL);
CREATE TABLE deployments(
  id BLOB PRIMARY KEY CHECK(length(id) = 16),
  root BLOB NOT NULL REFERENCES volumes(id),
  label TEXT NOT NULL,
  enabled INTEGER NOT NULL,
  position INTEGER NOT NULL UNIQUE);
CREATE TABLE publications(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  deployment BLOB NOT NULL REFERENCES deployments(id) ON DELETE CASCADE,
  build TEXT NOT NULL REFERENCES builds(id),
  notes TEXT NOT NULL);
CREATE TABLE sessions(
  id TEXT PRIMARY KEY CHECK(length(id) = 64),
  code TEXT NOT NULL,
  selector_kind INTEGER NOT NULL,
  selector_id TEXT NOT NULL,
  build TEXT NOT NULL REFERENCES builds(id),
  root BLOB NOT NULL REFERENCES volumes(id),
  session_volume BLOB NOT NULL REFERENCES volumes(id),
  creator BLOB NOT NULL REFERENCES accounts(id),
  authority INTEGER NOT NULL,
  position INTEGER NOT NULL,
  running INTEGER NOT NULL DEFAULT 0,
  instance INTEGER NOT NULL DEFAULT 0,
  state TEXT NOT NULL DEFAULT '{}');
CREATE TABLE session_logs(
  session TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL,
  line TEXT NOT NULL,
  PRIMARY KEY(session, seq)) WITHOUT ROWID;
)sql",
    // 1 -> 2: the object contract (schemas, objects) and blob logs.
    R"sql(
CREATE TABLE schemas(
  volume BLOB PRIMARY KEY REFERENCES volumes(id) ON DELETE CASCADE,
  body TEXT NOT NULL);
CREATE TABLE objects(
  id BLOB PRIMARY KEY CHECK(length(id) = 16),
  volume BLOB NOT NULL REFERENCES volumes(id) ON DELETE CASCADE,
  type_id BLOB NOT NULL,
  fields TEXT NOT NULL,
  position INTEGER NOT NULL);
CREATE INDEX objects_by_type ON objects(volume, type_id, position);
CREATE TABLE blobs(
  volume BLOB NOT NULL REFERENCES volumes(id) ON DELETE CASCADE,
  log BLOB NOT NULL,
  seq INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(volume, log, seq)) WITHOUT ROWID;
)sql",
    // 2 -> 3: personal-volume reviews bound to exact builds, and the
    // invitations this profile has opened but not joined.
    R"sql(
CREATE TABLE personal_reviews(
  build TEXT PRIMARY KEY REFERENCES builds(id));
CREATE TABLE personal_grants(
  build TEXT NOT NULL REFERENCES personal_reviews(build) ON DELETE CASCADE,
  volume BLOB NOT NULL REFERENCES volumes(id) ON DELETE CASCADE,
  write INTEGER NOT NULL,
  PRIMARY KEY(build, volume)) WITHOUT ROWID;
CREATE TABLE invitations(
  session TEXT PRIMARY KEY CHECK(length(session) = 64),
  code TEXT NOT NULL,
  paused INTEGER NOT NULL DEFAULT 0,
  watched INTEGER NOT NULL);
)sql",
    // 3 -> 4: the revision of the network's record each session's copy
    // descends from. A copy from before counts as descending from the first,
    // which is what the network makes of every record it had then.
    R"sql(
ALTER TABLE sessions ADD COLUMN revision INTEGER NOT NULL DEFAULT 1;
)sql",
};

}  // namespace

Result<int> SchemaMigration::version(Database& db) {
  auto st = db.prepare("PRAGMA user_version;");
  if (!st) return tl::unexpected(st.error());
  auto row = st->step();
  if (!row) return tl::unexpected(row.error());
  return static_cast<int>(st->integer(0));
}

Result<void> SchemaMigration::apply(Database& db, int target) {
  auto current = version(db);
  if (!current) return tl::unexpected(current.error());
  if (*current > kCurrentVersion) {
    return fail("store error: the database was written by a newer tovanel-service (schema " +
                std::to_string(*current) + ")");
  }
  for (int v = *current; v < target; ++v) {
    auto tx = Transaction::begin(db);
    if (!tx) return tl::unexpected(tx.error());
    if (auto r = db.exec(kSteps[static_cast<std::size_t>(v)]); !r) return r;
    const std::string bump = "PRAGMA user_version=" + std::to_string(v + 1) + ";";
    if (auto r = db.exec(bump.c_str()); !r) return r;
    if (auto r = tx->commit(); !r) return r;
  }
  return {};
}

}  // namespace tovanel::service
