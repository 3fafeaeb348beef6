/*
 * Keeps this profile's session rows and the network's shared session records in step. publish
 * reads the network record first, shares the build's bundle through ctx.staged, then adds the
 * record or updates it against a revision and copies the revision the network ends at back into
 * the row. adopt works the other way: it fetches the build, remembers the creator's account, makes
 * both volumes and inserts a row that starts at the network's revision. load_state and save_state
 * choose the network or the profile's sessions table by whether the network holds state for the
 * id. Bundle work goes through ctx.staged, so share_bundle and fetch_build can fail with
 * StagedWork::kDeferred.
 */
#include "service/operations/shared_sessions.h"

#include "service/operations/account_access.h"
#include "service/operations/volume_operations.h"
#include "service/store/build_rows.h"
#include "service/store/invitation_rows.h"

namespace tovanel::service {

namespace {

// The bundle of a build that is not built in goes where other profiles
// find it.
Result<void> share_bundle(Context& ctx, const std::string& build) {
  // Built-in apps have no bundle, so there is nothing to share and the call succeeds at once.
  if (ctx.apps.is_built_in(build)) return {};
  return ctx.staged.share_build(ctx, build);
}

}  // namespace

bool SharedSessions::has_shared_build(Context& ctx, std::string_view build) {
  // A failed lookup and a false answer both give false.
  auto found = ctx.network.builds().has(build);
  return found && *found;
}

Result<std::string> SharedSessions::fetch_build(Context& ctx, const std::string& build) {
  // A build already recorded in this profile returns its stored name, and nothing is fetched.
  auto name = BuildRows::name(ctx.db, build);
  if (!name) return tl::unexpected(name.error());
  if (*name) return std::move(**name);
  auto imported = ctx.staged.fetch_build(ctx, build);
  if (!imported) return tl::unexpected(imported.error());
  // The fetched build's row is recorded here, so a later call for the same build stops at the
  // lookup above.
  if (auto r = BuildRows::record(ctx.db, *imported); !r) return tl::unexpected(r.error());
  return std::move(imported->name);
}

namespace {

Result<void> ensure_volume(Context& ctx, const store::Id& id, std::string_view name,
                           const store::Id& owner, VolumeKind kind) {
  // Any failure of require counts as absent, and the insert is tried.
  if (auto known = VolumeOperations::require(ctx, id); known) return {};
  if (kind == VolumeKind::Shared) {
    // The limit counts rows of kind 0; once that count reaches kMaxVolumes the call fails before
    // any insert.
    auto count = ctx.db.prepare("SELECT count(*) FROM volumes WHERE kind = 0");
    if (!count) return tl::unexpected(count.error());
    if (auto row = count->step(); !row) return tl::unexpected(row.error());
    if (count->integer(0) >= kMaxVolumes) return fail("resource limit exceeded");
  }
  // The new volume goes after every other one: an empty table gives coalesce(NULL, 0) + 1 = 1, and
  // a largest position of 7 gives 8.
  auto st = ctx.db.prepare(
      "INSERT INTO volumes(id, name, owner, kind, position) VALUES(?1, ?2, ?3, ?4, (SELECT "
      "coalesce(max(position), 0) + 1 FROM volumes))");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, id).bind(2, name).bind(3, owner).bind(4, static_cast<std::int64_t>(kind));
  return st->run();
}

}  // namespace

// Yields the network record only when it exists, names the row's session volume and has a
// different resolved build; for example, a row on build A against a record on build B returns the
// record, and a record still on A returns nothing.
Result<std::optional<SharedSession>> SharedSessions::moved(Context& ctx, const SessionRow& row) {
  auto shared = find(ctx, row.record.id);
  if (!shared) return tl::unexpected(shared.error());
  if (!*shared || (*shared)->record.session_volume != row.record.session_volume ||
      (*shared)->record.resolved_build_id == row.record.resolved_build_id) {
    return std::optional<SharedSession>();
  }
  return shared;
}

Result<package::PersonalAccess> SharedSessions::shared_personal_access(Context& ctx,
                                                                       std::string_view build) {
  return ctx.network.builds().personal_access(build);
}

Result<std::optional<SharedSession>> SharedSessions::find(Context& ctx, std::string_view id) {
  return ctx.network.sessions().session(id);
}

Result<void> SharedSessions::publish(Context& ctx, SessionRow& row, Publish how) {
  auto known = find(ctx, row.record.id);
  if (!known) return tl::unexpected(known.error());
  // Only the creator's account refreshes the record, and only from a row
  // that is this session as the network knows it (the same session
  // volume): a copy made before the network existed never overwrites it.
  if (*known && (row.record.creator != ctx.account ||
                 (*known)->record.session_volume != row.record.session_volume)) {
    return {};
  }
  // The record carries the root volume's name, so a profile that adopts it can create that volume
  // under the same name.
  auto root_name = VolumeOperations::name(ctx, row.record.root_volume);
  if (!root_name) return tl::unexpected(root_name.error());
  SharedSession shared{row.record, row.build_name, std::move(*root_name)};
  // Writes the revision to the store and the row only when it changes, so publishing an unchanged
  // record writes nothing.
  auto descends = [&](std::int64_t revision) -> Result<void> {
    if (row.revision == revision) return {};
    if (auto r = SessionRows::set_revision(ctx.db, row.record.id, revision); !r) return r;
    row.revision = revision;
    return {};
  };
  if (*known) {
    const SharedSession& was = **known;
    if (was.record == shared.record && was.build_name == shared.build_name &&
        was.root_name == shared.root_name) {
      // The same record, however this copy came by it.
      return descends(was.revision);
    }
    // A copy from before another device's update would undo it: the update
    // stands, and this profile follows it like any other that keeps the
    // session.
    const std::int64_t from = how == Publish::Replace ? was.revision : row.revision;
    if (from != was.revision) return {};
    if (auto r = share_bundle(ctx, row.record.resolved_build_id); !r) return r;
    // The update is made against `from`; a Stale answer leaves the row's revision as it was.
    auto updated = ctx.network.sessions().update(shared, from);
    if (!updated) return tl::unexpected(updated.error());
    if (*updated == RecordUpdate::Stale) return {};
    // The record moved one revision on, from 4 to 5 for example, and the row follows it.
    return descends(from + 1);
  }
  // The bundle is shared before the record is added, and a sharing failure returns before any
  // record exists.
  if (auto r = share_bundle(ctx, row.record.resolved_build_id); !r) return r;
  // The app state is copied to the network only here, when the record is first added.
  if (auto r = ctx.network.sessions().add(shared, row.state); !r) return r;
  // A newly added record starts at revision 1.
  return descends(1);
}

Result<void> SharedSessions::load_state(Context& ctx, SessionRow& row) {
  auto state = ctx.network.sessions().state(row.record.id);
  if (!state) return tl::unexpected(state.error());
  // With no network state the row keeps the state it had.
  if (*state) row.state = std::move(**state);
  return {};
}

Result<void> SharedSessions::save_state(Context& ctx, const SessionRow& row) {
  auto state = ctx.network.sessions().state(row.record.id);
  if (!state) return tl::unexpected(state.error());
  // Once the network holds state for the session, it is the only place that state is written.
  if (*state) return ctx.network.sessions().set_state(row.record.id, row.state);
  auto st = ctx.db.prepare("UPDATE sessions SET state = ?2 WHERE id = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, row.record.id).bind(2, row.state);
  return st->run();
}

Result<std::optional<SessionRow>> SharedSessions::adopt(Context& ctx, std::string_view id,
                                                        std::string_view code) {
  auto shared = find(ctx, id);
  if (!shared) return tl::unexpected(shared.error());
  if (!*shared) return std::optional<SessionRow>();
  const SharedSession& s = **shared;
  // The build is fetched first, so a session whose bundle cannot be had fails before any volume or
  // row is made.
  auto build_name = fetch_build(ctx, s.record.resolved_build_id);
  if (!build_name) return tl::unexpected(build_name.error());
  // The creator owns the session's volumes here too.
  if (auto r = account_access::remember_account(ctx, s.record.creator); !r) {
    return tl::unexpected(r.error());
  }
  if (auto r = ensure_volume(ctx, s.record.root_volume, s.root_name, s.record.creator,
                             VolumeKind::Shared);
      !r) {
    return tl::unexpected(r.error());
  }
  if (auto r = ensure_volume(ctx, s.record.session_volume, "session", s.record.creator,
                             VolumeKind::SessionData);
      !r) {
    return tl::unexpected(r.error());
  }
  SessionRow row;
  row.record = s.record;
  row.code = std::string(code);
  // A placeholder that load_state below replaces whenever the network holds state for the session.
  row.state = "{}";
  row.build_name = std::move(*build_name);
  // The row starts at the network's revision, so a later publish of the same record finds it
  // current.
  row.revision = s.revision;
  if (auto r = SessionRows::insert(ctx.db, row); !r) return tl::unexpected(r.error());
  if (auto r = load_state(ctx, row); !r) return tl::unexpected(r.error());
  return std::optional<SessionRow>(std::move(row));
}

bool SharedSessions::concerns(const Context& ctx, std::string_view id) {
  auto kept = SessionRows::find(ctx.db, id);
  // Errors count as concerning, so a failed lookup never hides a change.
  if (!kept || *kept) return true;
  auto invited = InvitationRows::find(ctx.db, id);
  return !invited || invited->has_value();
}

}  // namespace tovanel::service
