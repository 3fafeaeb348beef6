/*
 * Lists a build's access to the account's personal volumes and records the user's review of it.
 * Both operations first check the build through require_build. The id must be well formed, and a
 * build with no local name must be one the shared sessions have. list accepts such a build as it
 * is, while select fetches it first and then records the grants through PersonalGrants::review.
 * list replies with the account's personal volumes and the grants held by that version.
 */
#include "service/operations/personal_volume_operations.h"

#include "json/codec.h"
#include "json/writer.h"
#include "service/operations/shared_sessions.h"
#include "service/store/build_rows.h"
#include "service/store/personal_grants.h"

namespace tovanel::service {

namespace {

// A build of this profile, or one that a shared session's creator moved it
// to and that is still in the network: the user reviews it before it is
// installed. Recording the review brings it here (`fetch`).
Result<void> require_build(Context& ctx, const std::string& version, bool fetch) {
  // The format is checked before any lookup, so a malformed id never reaches the store.
  if (!BuildStore::valid_build_id(version)) {
    return fail("version must be an exact build identifier (64 lowercase hexadecimal characters)");
  }
  auto name = BuildRows::name(ctx.db, version);
  if (!name) return tl::unexpected(name.error());
  // A build with a local name needs no shared lookup or fetch.
  if (*name) return {};
  if (!SharedSessions::has_shared_build(ctx, version))
    return fail("build not found on this device");
  // Listing only needs the build to exist somewhere. Selecting brings it to this device before the
  // review is recorded, and a failed fetch stops the review.
  if (!fetch) return {};
  auto fetched = SharedSessions::fetch_build(ctx, version);
  if (!fetched) return tl::unexpected(fetched.error());
  return {};
}

}  // namespace

Outcome PersonalVolumeOperations::list(Context& ctx, const node::PersonalVolumes& op) {
  if (auto r = require_build(ctx, op.version, false); !r) return tl::unexpected(r.error());
  // Volumes and grants are read separately, and the grants are encoded with the JSON codec in the
  // order they come back.
  auto volumes = PersonalGrants::volumes(ctx.db, ctx.account);
  if (!volumes) return tl::unexpected(volumes.error());
  auto grants = PersonalGrants::grants(ctx.db, ctx.account, op.version);
  if (!grants) return tl::unexpected(grants.error());
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("version");
  w.string(op.version);
  w.key("volumes");
  w.begin_array();
  for (const auto& volume : *volumes) {
    w.begin_object();
    w.key("id");
    w.string(volume.id.to_string());
    w.key("name");
    w.string(volume.name);
    w.end_object();
  }
  w.end_array();
  w.key("grants");
  json::Codec<std::vector<store::PersonalVolumeGrant>>::encode(w, *grants);
  w.end_object();
  return out;
}

Outcome PersonalVolumeOperations::select(Context& ctx, const node::SelectPersonalVolumes& op) {
  if (auto r = require_build(ctx, op.version, true); !r) return tl::unexpected(r.error());
  // The reply does not echo the grants; list reads them back.
  if (auto r = PersonalGrants::review(ctx.db, ctx.account, op.version, op.grants); !r) {
    return tl::unexpected(r.error());
  }
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("personal_volumes_selected");
  w.boolean(true);
  w.key("version");
  w.string(op.version);
  w.end_object();
  return out;
}

}  // namespace tovanel::service
