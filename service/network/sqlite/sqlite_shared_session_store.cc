/*
 * Keeps shared sessions as rows of shared_sessions, each holding ten record columns plus a state
 * text and a revision counter. read_session and bind_session share kColumns' order, so reads,
 * inserts and updates agree on positions. update is optimistic: it applies only while the caller's
 * revision is still the stored one and otherwise reports Stale. set_state changes the state
 * without touching the revision. Inserts, applied updates and state changes note the session id in
 * the change log.
 */
#include "service/network/sqlite/sqlite_shared_session_store.h"

namespace tovanel::service {

namespace {

// This order fixes the indexes: read_session reads 0 to 9 and bind_session binds 1 to 10 for the
// same columns, and session() reads revision at 10 after them.
constexpr std::string_view kColumns =
    "id, selector_kind, selector_id, build, build_name, root, root_name, session_volume, creator, "
    "authority";

// These integers are what the rows store for selector kind and update authority, so changing them
// would misread existing rows.
constexpr std::int64_t kSelectorExact = 0;
constexpr std::int64_t kSelectorDeployment = 1;
constexpr std::int64_t kAuthorityCreator = 0;
constexpr std::int64_t kAuthorityDeployment = 1;

SharedSession read_session(const Statement& st) {
  SharedSession s;
  s.record.id = std::string(st.text(0));
  std::string selector_id(st.text(2));
  // Any selector_kind other than kSelectorDeployment reads as exact. Likewise, any authority other
  // than kAuthorityDeployment reads as Creator.
  s.record.selector = st.integer(1) == kSelectorDeployment
                          ? store::BuildSelector::deployment(std::move(selector_id))
                          : store::BuildSelector::exact(std::move(selector_id));
  s.record.resolved_build_id = std::string(st.text(3));
  s.build_name = std::string(st.text(4));
  s.record.root_volume = st.id(5);
  s.root_name = std::string(st.text(6));
  s.record.session_volume = st.id(7);
  s.record.creator = st.id(8);
  s.record.update_authority = st.integer(9) == kAuthorityDeployment
                                  ? store::UpdateAuthority::Deployment
                                  : store::UpdateAuthority::Creator;
  return s;
}

// Binds the record's columns as ?1 to ?10, in the order of kColumns.
void bind_session(Statement& st, const SharedSession& s) {
  const store::Session& r = s.record;
  st.bind(1, r.id)
      .bind(2, r.selector.kind() == store::BuildSelector::Kind::Deployment ? kSelectorDeployment
                                                                           : kSelectorExact)
      .bind(3, r.selector.id())
      .bind(4, r.resolved_build_id)
      .bind(5, s.build_name)
      .bind(6, r.root_volume)
      .bind(7, s.root_name)
      .bind(8, r.session_volume)
      .bind(9, r.creator)
      .bind(10, r.update_authority == store::UpdateAuthority::Deployment ? kAuthorityDeployment
                                                                         : kAuthorityCreator);
}

}  // namespace

Result<std::optional<SharedSession>> SqliteSharedSessionStore::session(std::string_view id) {
  auto st = db_.prepare("SELECT " + std::string(kColumns) +
                        ", revision FROM shared_sessions WHERE id = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, id);
  auto row = st->step();
  if (!row) return tl::unexpected(row.error());
  if (*row == Row::Done) return std::optional<SharedSession>();
  SharedSession s = read_session(*st);
  // revision is selected after kColumns, so it sits at index 10, past what read_session reads.
  s.revision = st->integer(10);
  return std::optional<SharedSession>(std::move(s));
}

Result<void> SqliteSharedSessionStore::add(const SharedSession& session, std::string_view state) {
  // A new session starts at revision 1, and its state goes in ?11 after the ten record columns.
  auto st = db_.prepare("INSERT INTO shared_sessions(" + std::string(kColumns) +
                        ", state, revision) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
                        "?11, 1)");
  if (!st) return tl::unexpected(st.error());
  bind_session(*st, session);
  st->bind(11, state);
  if (auto r = st->run(); !r) return r;
  return log_.note(ChangeScope::Session, session.record.id);
}

Result<RecordUpdate> SqliteSharedSessionStore::update(const SharedSession& session,
                                                      std::int64_t from) {
  // This is a compare-and-set on revision: the row changes only if its revision still equals
  // `from`, and the revision then goes up by one. For example, stored 3 with from 3 gives Applied
  // and revision 4, while from 2 gives Stale. The state column is left as it is.
  auto st = db_.prepare(
      "UPDATE shared_sessions SET selector_kind = ?2, selector_id = ?3, build = ?4, "
      "build_name = ?5, root = ?6, root_name = ?7, session_volume = ?8, creator = ?9, "
      "authority = ?10, revision = revision + 1 WHERE id = ?1 AND revision = ?11");
  if (!st) return tl::unexpected(st.error());
  bind_session(*st, session);
  st->bind(11, from);
  if (auto r = st->run(); !r) return tl::unexpected(r.error());
  // No changed row means either that another writer moved the revision on or that the id does not
  // exist. Both report Stale, and nothing is noted.
  if (db_.changes() == 0) return RecordUpdate::Stale;
  if (auto r = log_.note(ChangeScope::Session, session.record.id); !r) {
    return tl::unexpected(r.error());
  }
  return RecordUpdate::Applied;
}

Result<std::optional<std::string>> SqliteSharedSessionStore::state(std::string_view id) {
  auto st = db_.prepare("SELECT state FROM shared_sessions WHERE id = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, id);
  auto row = st->step();
  if (!row) return tl::unexpected(row.error());
  if (*row == Row::Done) return std::optional<std::string>();
  return std::optional<std::string>(std::string(st->text(0)));
}

Result<void> SqliteSharedSessionStore::set_state(std::string_view id, std::string_view state) {
  // The state is not covered by revision, so a state change never makes a concurrent update stale.
  auto st = db_.prepare("UPDATE shared_sessions SET state = ?2 WHERE id = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, id).bind(2, state);
  if (auto r = st->run(); !r) return r;
  return log_.note(ChangeScope::Session, id);
}

}  // namespace tovanel::service
