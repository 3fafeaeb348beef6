/*
 * Decides whether a session that follows a deployment should move to the deployment's current
 * build. pending finds the candidate build and whether it needs personal-access consent. notice
 * turns a candidate into a node::UpdateNotice. install switches both the sessions row and the
 * in-memory record, then logs the change.
 */
#include "service/session_updates.h"

#include "json/writer.h"
#include "service/build_rows.h"
#include "service/deployment_operations.h"
#include "service/personal_grants.h"

namespace tovanel::service {

Result<std::optional<PendingUpdate>> SessionUpdates::pending(Context& ctx, const SessionRow& row) {
  using None = std::optional<PendingUpdate>;
  // A session pinned to anything but a deployment never gets an update.
  if (row.record.selector.kind() != store::BuildSelector::Kind::Deployment) return None();
  auto id = store::Id::parse(row.record.selector.id());
  if (!id) return None();
  auto deployment = DeploymentOperations::load(ctx, *id);
  // A deployment deleted since keeps its sessions on their build.
  if (!deployment || !deployment->build || *deployment->build == row.record.resolved_build_id) {
    return None();
  }
  auto name = BuildRows::name(ctx.db, *deployment->build);
  if (!name) return tl::unexpected(name.error());
  // A build with no builds row has no name to show, so no update is offered.
  if (!*name) return None();
  PendingUpdate update{*deployment->build, **name, false};
  auto access = ctx.builds.personal_access(update.build);
  if (!access) return tl::unexpected(access.error());
  // Consent is needed only when the build asks for personal access and its grants have not been
  // reviewed.
  if (*access != package::PersonalAccess::none) {
    auto reviewed = PersonalGrants::reviewed(ctx.db, update.build);
    if (!reviewed) return tl::unexpected(reviewed.error());
    update.needs_consent = !*reviewed;
  }
  return std::optional<PendingUpdate>(std::move(update));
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
  auto st = ctx.db.prepare("UPDATE sessions SET build = ?2 WHERE id = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, row.record.id).bind(2, update.build);
  if (auto r = st->run(); !r) return r;
  row.record.resolved_build_id = update.build;
  row.build_name = update.build_name;
  // The log shows the first 12 characters of the build id, or all of it when the id is shorter.
  return SessionRows::append_log(ctx.db, row.record.id,
                                 "updated to " + update.build_name + " (build " +
                                     update.build.substr(0, 12) + ")");
}

}  // namespace tovanel::service
