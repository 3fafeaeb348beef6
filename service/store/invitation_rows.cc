/*
 * Reads and writes the invitations table through one prepared statement per step on the caller's
 * Database. The watched column is a counter that orders rows, and each inserted or touched
 * invitation takes one more than the current maximum. open either touches a known session or
 * inserts a new one and then trims the table to the kMaxInvitations rows with the highest watched
 * values.
 */
#include "service/store/invitation_rows.h"

namespace tovanel::service {

namespace {

// The next watched value: for an empty table coalesce gives 0 + 1 = 1; with watched values 3 and 7
// it gives 8.
constexpr std::string_view kNextWatched = "(SELECT coalesce(max(watched), 0) + 1 FROM invitations)";

}  // namespace

Result<void> InvitationRows::open(Database& db, std::string_view session, std::string_view code) {
  auto known = find(db, session);
  if (!known) return tl::unexpected(known.error());
  // A known session keeps its stored code and paused flag; the code passed in is not written.
  if (*known) return touch(db, session);
  auto st =
      db.prepare("INSERT INTO invitations(session, code, paused, watched) VALUES(?1, ?2, 0, " +
                 std::string(kNextWatched) + ")");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, session).bind(2, code);
  if (auto r = st->run(); !r) return r;
  // Keeps the kMaxInvitations rows with the highest watched values; with 33 rows, the one with the
  // lowest watched (looked at longest ago) is deleted, never the row just inserted, which holds
  // the maximum.
  auto trim = db.prepare(
      "DELETE FROM invitations WHERE session NOT IN (SELECT session FROM invitations ORDER BY "
      "watched DESC LIMIT ?1)");
  if (!trim) return tl::unexpected(trim.error());
  trim->bind(1, static_cast<std::int64_t>(kMaxInvitations));
  return trim->run();
}

Result<std::optional<InvitationRow>> InvitationRows::find(Database& db, std::string_view session) {
  auto st = db.prepare("SELECT session, code, paused FROM invitations WHERE session = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, session);
  auto row = st->step();
  if (!row) return tl::unexpected(row.error());
  // No matching session is an empty optional, not a failure.
  if (*row == Row::Done) return std::optional<InvitationRow>();
  return std::optional<InvitationRow>(
      InvitationRow{std::string(st->text(0)), std::string(st->text(1)), st->integer(2) != 0});
}

Result<std::vector<InvitationRow>> InvitationRows::list(Database& db) {
  auto st = db.prepare("SELECT session, code, paused FROM invitations ORDER BY watched DESC");
  if (!st) return tl::unexpected(st.error());
  std::vector<InvitationRow> out;
  for (;;) {
    auto row = st->step();
    if (!row) return tl::unexpected(row.error());
    if (*row == Row::Done) return out;
    out.push_back({std::string(st->text(0)), std::string(st->text(1)), st->integer(2) != 0});
  }
}

Result<void> InvitationRows::set_paused(Database& db, std::string_view session, bool paused) {
  // The paused != ?2 condition makes setting the value a row already has update no rows.
  auto st = db.prepare("UPDATE invitations SET paused = ?2 WHERE session = ?1 AND paused != ?2");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, session).bind(2, std::int64_t{paused ? 1 : 0});
  return st->run();
}

Result<void> InvitationRows::touch(Database& db, std::string_view session) {
  // Only a change when another invitation was watched since.
  auto st = db.prepare("UPDATE invitations SET watched = " + std::string(kNextWatched) +
                       " WHERE session = ?1 AND watched != (SELECT max(watched) FROM invitations)");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, session);
  return st->run();
}

Result<void> InvitationRows::remove(Database& db, std::string_view session) {
  auto st = db.prepare("DELETE FROM invitations WHERE session = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, session);
  return st->run();
}

}  // namespace tovanel::service
