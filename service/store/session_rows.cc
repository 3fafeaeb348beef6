/*
 * Reads and writes session rows and their per-session log lines through prepared Statements. Each
 * method prepares, binds and steps its own query, and returns any prepare or step failure as its
 * error. All reads share one column list that read_row decodes, so kSelect and those indices must
 * change together. append_log numbers each line one past the highest and trims to kMaxLogLines,
 * which lets logs report first and end.
 */
#include "service/store/session_rows.h"

namespace tovanel::service {

namespace {

// The inner join leaves out of find and list any session whose build has no row in builds. Callers
// append a WHERE or ORDER BY clause, hence the trailing space.
constexpr std::string_view kSelect =
    "SELECT s.id, s.code, s.selector_kind, s.selector_id, s.build, s.root, s.session_volume, "
    "s.creator, s.authority, s.running, s.instance, s.state, b.name, s.revision "
    "FROM sessions s JOIN builds b ON b.id = s.build ";

// The integer codes mirror insert: selector_kind 1 is a deployment selector and anything else
// exact; authority 1 is Deployment and anything else Creator.
SessionRow read_row(const Statement& st) {
  SessionRow row;
  row.record.id = std::string(st.text(0));
  row.code = std::string(st.text(1));
  std::string selector_id(st.text(3));
  row.record.selector = st.integer(2) == 1
                            ? store::BuildSelector::deployment(std::move(selector_id))
                            : store::BuildSelector::exact(std::move(selector_id));
  row.record.resolved_build_id = std::string(st.text(4));
  row.record.root_volume = st.id(5);
  row.record.session_volume = st.id(6);
  row.record.creator = st.id(7);
  row.record.update_authority =
      st.integer(8) == 1 ? store::UpdateAuthority::Deployment : store::UpdateAuthority::Creator;
  row.running = st.integer(9) != 0;
  row.instance = st.integer(10);
  row.state = std::string(st.text(11));
  row.build_name = std::string(st.text(12));
  row.revision = st.integer(13);
  return row;
}

}  // namespace

// Only the first matching row is read. No row gives an empty optional rather than an error, which
// load turns into "session not found".
Result<std::optional<SessionRow>> SessionRows::find(Database& db, std::string_view id) {
  auto st = db.prepare(std::string(kSelect) + "WHERE s.id = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, id);
  auto row = st->step();
  if (!row) return tl::unexpected(row.error());
  if (*row == Row::Done) return std::optional<SessionRow>();
  return std::optional<SessionRow>(read_row(*st));
}

Result<SessionRow> SessionRows::load(Database& db, std::string_view id) {
  auto row = find(db, id);
  if (!row) return tl::unexpected(row.error());
  if (!*row) return fail("session not found");
  return std::move(**row);
}

// Only the record part of each row is kept, in the ascending position order that insert assigns.
Result<std::vector<store::Session>> SessionRows::list(Database& db) {
  auto st = db.prepare(std::string(kSelect) + "ORDER BY s.position");
  if (!st) return tl::unexpected(st.error());
  std::vector<store::Session> out;
  for (;;) {
    auto row = st->step();
    if (!row) return tl::unexpected(row.error());
    if (*row == Row::Done) return out;
    out.push_back(read_row(*st).record);
  }
}

// count(*) always yields exactly one row, so the step is checked only for failure before column 0
// is read.
Result<std::int64_t> SessionRows::count(Database& db) {
  auto st = db.prepare("SELECT count(*) FROM sessions");
  if (!st) return tl::unexpected(st.error());
  if (auto row = st->step(); !row) return tl::unexpected(row.error());
  return st->integer(0);
}

// The limit is checked with a separate count query. Position is computed inside the INSERT as one
// past the highest, so the first session gets 1.
Result<void> SessionRows::insert(Database& db, const SessionRow& row) {
  auto n = count(db);
  if (!n) return tl::unexpected(n.error());
  if (*n >= static_cast<std::int64_t>(kMaxSessions)) return fail("resource limit exceeded");
  auto st = db.prepare(
      "INSERT INTO sessions(id, code, selector_kind, selector_id, build, root, session_volume, "
      "creator, authority, position, running, instance, state, revision) VALUES(?1, ?2, ?3, ?4, "
      "?5, ?6, ?7, ?8, ?9, (SELECT coalesce(max(position), 0) + 1 FROM sessions), ?10, ?11, ?12, "
      "?13)");
  if (!st) return tl::unexpected(st.error());
  const auto& r = row.record;
  st->bind(1, r.id)
      .bind(2, row.code)
      .bind(3, std::int64_t{r.selector.kind() == store::BuildSelector::Kind::Deployment ? 1 : 0})
      .bind(4, r.selector.id())
      .bind(5, r.resolved_build_id)
      .bind(6, r.root_volume)
      .bind(7, r.session_volume)
      .bind(8, r.creator)
      .bind(9, std::int64_t{r.update_authority == store::UpdateAuthority::Deployment ? 1 : 0})
      .bind(10, std::int64_t{row.running ? 1 : 0})
      .bind(11, row.instance)
      .bind(12, row.state)
      .bind(13, row.revision);
  return st->run();
}

// An id that matches no row still succeeds, because an UPDATE that changes nothing steps straight
// to Done.
Result<void> SessionRows::set_revision(Database& db, std::string_view id, std::int64_t revision) {
  auto st = db.prepare("UPDATE sessions SET revision = ?2 WHERE id = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, id).bind(2, revision);
  return st->run();
}

Result<void> SessionRows::append_log(Database& db, std::string_view id, std::string_view line) {
  // A session's first line gets number 0, and each later line gets one past the highest number
  // kept.
  auto st = db.prepare(
      "INSERT INTO session_logs(session, seq, line) VALUES(?1, (SELECT coalesce(max(seq) + 1, 0) "
      "FROM session_logs WHERE session = ?1), ?2)");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, id).bind(2, line);
  if (auto r = st->run(); !r) return r;
  auto trim = db.prepare(
      "DELETE FROM session_logs WHERE session = ?1 AND seq < (SELECT max(seq) FROM session_logs "
      "WHERE session = ?1) - ?2 + 1");
  if (!trim) return tl::unexpected(trim.error());
  trim->bind(1, id).bind(2, kMaxLogLines);
  return trim->run();
}

Result<LogPage> SessionRows::logs(Database& db, std::string_view id, std::int64_t from,
                                  std::int64_t limit) {
  LogPage page;
  // An empty log gives first 0 and end 0. A reader asking from a number below first gets lines
  // starting at first, so first - from lines were dropped.
  auto bounds = db.prepare(
      "SELECT coalesce(min(seq), 0), coalesce(max(seq) + 1, 0) FROM session_logs WHERE session = "
      "?1");
  if (!bounds) return tl::unexpected(bounds.error());
  bounds->bind(1, id);
  if (auto row = bounds->step(); !row) return tl::unexpected(row.error());
  page.first = bounds->integer(0);
  page.end = bounds->integer(1);
  auto st = db.prepare(
      "SELECT line FROM session_logs WHERE session = ?1 AND seq >= ?2 ORDER BY seq LIMIT ?3");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, id).bind(2, from).bind(3, limit);
  for (;;) {
    auto row = st->step();
    if (!row) return tl::unexpected(row.error());
    if (*row == Row::Done) return page;
    page.lines.emplace_back(st->text(0));
  }
}

Result<std::vector<std::string>> SessionRows::recent_logs(Database& db, std::string_view id,
                                                          std::int64_t count) {
  // The inner query takes the newest count lines by descending number, and the outer one returns
  // them in ascending order.
  auto st = db.prepare(
      "SELECT line FROM (SELECT seq, line FROM session_logs WHERE session = ?1 ORDER BY seq DESC "
      "LIMIT ?2) ORDER BY seq");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, id).bind(2, count);
  std::vector<std::string> out;
  for (;;) {
    auto row = st->step();
    if (!row) return tl::unexpected(row.error());
    if (*row == Row::Done) return out;
    out.emplace_back(st->text(0));
  }
}

}  // namespace tovanel::service
