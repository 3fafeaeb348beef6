/*
 * Keeps shared session records and their app state in the shared_sessions table, reaching the
 * database through PostgresNetwork. Reads append the network's lock clause, so inside a write
 * transaction they lock the row they may change next. Each write goes through write() and is
 * followed by note(), so writes need an open write transaction and each change wakes the other
 * services at commit. update() publishes only when the caller's revision matches the stored one,
 * and the database increments that revision. Rows are decoded by read_session() in kColumns order,
 * with revision appended.
 */
#include "service/network/postgresql/postgres_shared_session_store.h"

#include <algorithm>

#include "service/network/postgresql/postgres_network.h"

namespace tovanel::service {

namespace {

constexpr std::string_view kCorrupt = "corrupt network database";

// This order fixes the column indices read_session() reads (0 to 9) and the parameter numbers
// session_params() fills ($1 to $10); revision is selected after it, as column 10.
constexpr std::string_view kColumns =
    "id, selector_kind, selector_id, build, build_name, root, root_name, session_volume, creator, "
    "authority";

// These codes are stored in selector_kind and authority. On reading, any value other than the
// deployment code is taken as exact or creator.
constexpr std::int64_t kSelectorExact = 0;
constexpr std::int64_t kSelectorDeployment = 1;
constexpr std::int64_t kAuthorityCreator = 0;
constexpr std::int64_t kAuthorityDeployment = 1;

// An app state travels in one frame at most.
constexpr std::size_t kMaxStateBytes = std::size_t{4} << 20;

// Reads an id from row 0 that must be exactly as wide as store::Id's bytes; a null or a value of
// any other width gives none, which read_session() reports as corruption.
std::optional<store::Id> id_column(const PostgresRows& rows, int column) {
  auto bytes = rows.bytes(0, column);
  store::Id::Bytes raw{};
  if (rows.is_null(0, column) || bytes.size() != raw.size()) return std::nullopt;
  std::copy(bytes.begin(), bytes.end(), raw.begin());
  return store::Id::from_bytes(raw);
}

// Only the integer and id columns are checked. The text columns are taken as returned, bounded by
// the table's checks and the query's byte limit.
Result<SharedSession> read_session(const PostgresRows& rows) {
  SharedSession s;
  auto kind = rows.integer(0, 1);
  auto root = id_column(rows, 5);
  auto session_volume = id_column(rows, 7);
  auto creator = id_column(rows, 8);
  auto authority = rows.integer(0, 9);
  auto revision = rows.integer(0, 10);
  if (!kind || !root || !session_volume || !creator || !authority || !revision) {
    return fail(std::string(kCorrupt));
  }
  s.record.id = std::string(rows.text(0, 0));
  std::string selector_id(rows.text(0, 2));
  s.record.selector = *kind == kSelectorDeployment
                          ? store::BuildSelector::deployment(std::move(selector_id))
                          : store::BuildSelector::exact(std::move(selector_id));
  s.record.resolved_build_id = std::string(rows.text(0, 3));
  s.build_name = std::string(rows.text(0, 4));
  s.record.root_volume = *root;
  s.root_name = std::string(rows.text(0, 6));
  s.record.session_volume = *session_volume;
  s.record.creator = *creator;
  s.record.update_authority = *authority == kAuthorityDeployment
                                  ? store::UpdateAuthority::Deployment
                                  : store::UpdateAuthority::Creator;
  s.revision = *revision;
  return s;
}

// The record's columns as $1 to $10, in the order of kColumns.
PostgresParams session_params(const SharedSession& s) {
  const store::Session& r = s.record;
  PostgresParams p;
  p.text(r.id)
      .integer(r.selector.kind() == store::BuildSelector::Kind::Deployment ? kSelectorDeployment
                                                                           : kSelectorExact)
      .text(r.selector.id())
      .text(r.resolved_build_id)
      .text(s.build_name)
      .bytes(r.root_volume.bytes())
      .text(s.root_name)
      .bytes(r.session_volume.bytes())
      .bytes(r.creator.bytes())
      .integer(r.update_authority == store::UpdateAuthority::Deployment ? kAuthorityDeployment
                                                                        : kAuthorityCreator);
  return p;
}

}  // namespace

Result<std::optional<SharedSession>> PostgresSharedSessionStore::session(std::string_view id) {
  // Asks for a single row, since id is the key, under the default result bound. No row means the
  // session does not exist, which is not an error.
  auto rows = network_.db().query("SELECT " + std::string(kColumns) +
                                      ", revision FROM shared_sessions WHERE id = $1" +
                                      std::string(network_.lock_clause()),
                                  PostgresParams().text(id), 1);
  if (!rows) return tl::unexpected(rows.error());
  if (rows->empty()) return std::optional<SharedSession>();
  auto s = read_session(*rows);
  if (!s) return tl::unexpected(s.error());
  return std::optional<SharedSession>(std::move(*s));
}

Result<void> PostgresSharedSessionStore::add(const SharedSession& session, std::string_view state) {
  PostgresParams p = session_params(session);
  // The state becomes $11, after the ten record columns; a new record always starts at revision 1.
  p.text(state);
  if (auto r = network_.write("INSERT INTO shared_sessions(" + std::string(kColumns) +
                                  ", state, revision) VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, "
                                  "$10, $11, 1)",
                              p);
      !r) {
    return r;
  }
  // Reached only once the insert succeeded, so a failed insert, such as one with a duplicate id,
  // records no change.
  return network_.note(ChangeScope::Session, session.record.id);
}

Result<RecordUpdate> PostgresSharedSessionStore::update(const SharedSession& session,
                                                        std::int64_t from) {
  // The row stays locked to the commit: no other publication comes between
  // this comparison and the write.
  auto current = network_.db().query(
      "SELECT revision FROM shared_sessions WHERE id = $1" + std::string(network_.lock_clause()),
      PostgresParams().text(session.record.id), 1, 64);
  if (!current) return tl::unexpected(current.error());
  // A row that is gone counts as a stale publication, not an error.
  if (current->empty()) return RecordUpdate::Stale;
  auto revision = current->integer(0, 0);
  if (!revision) return fail(std::string(kCorrupt));
  // For example, a caller that read revision 3 passes from = 3. If another service published in
  // between, the row holds 4 and this is refused as stale; otherwise the UPDATE below stores
  // revision 4.
  if (*revision != from) return RecordUpdate::Stale;
  if (auto r = network_.write(
          "UPDATE shared_sessions SET selector_kind = $2, selector_id = $3, build = $4, "
          "build_name = $5, root = $6, root_name = $7, session_volume = $8, creator = $9, "
          "authority = $10, revision = revision + 1 WHERE id = $1",
          session_params(session));
      !r) {
    return tl::unexpected(r.error());
  }
  if (auto r = network_.note(ChangeScope::Session, session.record.id); !r) {
    return tl::unexpected(r.error());
  }
  return RecordUpdate::Applied;
}

Result<std::optional<std::string>> PostgresSharedSessionStore::state(std::string_view id) {
  auto rows = network_.db().query(
      "SELECT state FROM shared_sessions WHERE id = $1" + std::string(network_.lock_clause()),
      PostgresParams().text(id), 1, kMaxStateBytes);
  if (!rows) return tl::unexpected(rows.error());
  if (rows->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(rows->text(0, 0)));
}

Result<void> PostgresSharedSessionStore::set_state(std::string_view id, std::string_view state) {
  // The revision is not raised, so a state change never makes a pending update() stale. An id with
  // no row updates nothing, yet the change is still noted.
  if (auto r = network_.write("UPDATE shared_sessions SET state = $2 WHERE id = $1",
                              PostgresParams().text(id).text(state));
      !r) {
    return r;
  }
  return network_.note(ChangeScope::Session, id);
}

}  // namespace tovanel::service
