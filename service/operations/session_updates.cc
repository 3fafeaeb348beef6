#include "service/operations/session_updates.h"

#include "json/writer.h"
#include "service/operations/deployment_operations.h"
#include "service/operations/shared_sessions.h"
#include "service/store/build_rows.h"
#include "service/store/personal_grants.h"

namespace tovanel::service {

namespace {

// The build a deployment of this profile publishes now for a session that
// follows it, when it differs from the session's.
Result<std::optional<PendingUpdate>> published(Context& ctx, const SessionRow& row) {
  using None = std::optional<PendingUpdate>;
  if (row.record.selector.kind() != store::BuildSelector::Kind::Deployment) return None();
  auto id = store::Id::parse(row.record.selector.id());
  if (!id) return None();
  auto deployment = DeploymentOperations::load(ctx, *id);
  // A deployment deleted since, or another profile's, keeps its sessions on
  // their build here.
  if (!deployment || !deployment->build || *deployment->build == row.record.resolved_build_id) {
    return None();
  }
  auto name = BuildRows::name(ctx.db, *deployment->build);
  if (!name) return tl::unexpected(name.error());
  if (!*name) return None();
  return std::optional<PendingUpdate>(PendingUpdate{*deployment->build, **name, false, false});
}

}  // namespace

Result<std::optional<PendingUpdate>> SessionUpdates::pending(Context& ctx, const SessionRow& row) {
  auto update = published(ctx, row);
  if (!update) return update;
  if (!*update) {
    // A session shared by another profile follows the build its creator
    // moved it to.
    auto moved = SharedSessions::moved(ctx, row);
    if (!moved) return tl::unexpected(moved.error());
    if (!*moved) return update;
    update = std::optional<PendingUpdate>(
        PendingUpdate{(*moved)->record.resolved_build_id, (*moved)->build_name, false, true});
  }
  PendingUpdate& next = **update;
  auto known = BuildRows::name(ctx.db, next.build);
  if (!known) return tl::unexpected(known.error());
  auto access = *known ? ctx.builds.personal_access(next.build)
                       : SharedSessions::shared_personal_access(ctx, next.build);
  if (!access) return tl::unexpected(access.error());
  if (*access != package::PersonalAccess::none) {
    auto reviewed = PersonalGrants::reviewed(ctx.db, next.build);
    if (!reviewed) return tl::unexpected(reviewed.error());
    next.needs_consent = !*reviewed;
  }
  return update;
}

node::UpdateNotice SessionUpdates::notice(const PendingUpdate& update) {
  std::string text;
  json::Writer w(text);
  w.begin_object();
  w.key("kind");
  w.string(update.needs_consent ? "consent" : "available");
  w.key("message");
  w.string(update.needs_consent
               ? "The update of this app asks for access to your personal volumes. Review its "
                 "access to install it."
               : "An update of this app is ready to install.");
  w.key("build_id");
  w.string(update.build);
  w.end_object();
  auto notice = json::from_json<node::UpdateNotice>(text);
  // The text above is always an object, which is all the notice needs.
  return notice ? std::move(*notice) : node::UpdateNotice{};
}

Result<void> SessionUpdates::install(Context& ctx, SessionRow& row, const PendingUpdate& update) {
  if (update.from_network) {
    auto shared = SharedSessions::find(ctx, row.record.id);
    if (!shared) return tl::unexpected(shared.error());
    if (!*shared) return fail("session not found");
    auto name = SharedSessions::fetch_build(ctx, (*shared)->record.resolved_build_id);
    if (!name) return tl::unexpected(name.error());
    // The creator's choice of build comes with it, and the copy now
    // descends from the record that made it.
    const store::BuildSelector& selector = (*shared)->record.selector;
    auto st = ctx.db.prepare(
        "UPDATE sessions SET selector_kind = ?2, selector_id = ?3, revision = ?4 WHERE id = ?1");
    if (!st) return tl::unexpected(st.error());
    st->bind(1, row.record.id)
        .bind(2, std::int64_t{selector.kind() == store::BuildSelector::Kind::Deployment ? 1 : 0})
        .bind(3, selector.id())
        .bind(4, (*shared)->revision);
    if (auto r = st->run(); !r) return r;
    row.record.selector = selector;
    row.revision = (*shared)->revision;
  }
  auto st = ctx.db.prepare("UPDATE sessions SET build = ?2 WHERE id = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, row.record.id).bind(2, update.build);
  if (auto r = st->run(); !r) return r;
  row.record.resolved_build_id = update.build;
  row.build_name = update.build_name;
  return SessionRows::append_log(
      ctx.db, row.record.id,
      "updated to " + update.build_name + " (build " + update.build.substr(0, 12) + ")");
}

}  // namespace tovanel::service
