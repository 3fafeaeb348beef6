/*
 * Queries and records which personal volumes a build may use, on the caller's Database. The
 * kPersonal condition is shared by volumes and grants, so both apply the same rule, with the owner
 * bound as parameter 9. review checks the requested grants against volumes, then marks the build
 * reviewed and replaces its grant rows; it opens no transaction of its own.
 */
#include "service/store/personal_grants.h"

#include <algorithm>
#include <set>

namespace tovanel::service {

namespace {

constexpr std::string_view kTooMany = "personal volume access supports at most 128 volumes";

// Shared data is never personal: a volume that is some session's or some
// deployment's root is left out, and so is one another account owns (the
// root of a session this profile joined and then forgot, say). The owner
// is bound as ?9.
constexpr std::string_view kPersonal =
    "v.kind = 0 AND v.owner = ?9 AND NOT EXISTS (SELECT 1 FROM sessions s WHERE s.root = v.id) "
    "AND NOT EXISTS (SELECT 1 FROM deployments d WHERE d.root = v.id)";

}  // namespace

Result<std::vector<PersonalVolume>> PersonalGrants::volumes(Database& db, const store::Id& owner) {
  auto st = db.prepare("SELECT v.id, v.name FROM volumes v WHERE " + std::string(kPersonal) +
                       " ORDER BY v.position LIMIT ?1");
  if (!st) return tl::unexpected(st.error());
  // Asking for one row more than the limit lets the loop tell exactly 128 volumes, which pass,
  // from 129, which fail with kTooMany.
  st->bind(1, static_cast<std::int64_t>(kMaxPersonalVolumes + 1)).bind(9, owner);
  std::vector<PersonalVolume> out;
  for (;;) {
    auto row = st->step();
    if (!row) return tl::unexpected(row.error());
    if (*row == Row::Done) break;
    if (out.size() == kMaxPersonalVolumes) return fail(std::string(kTooMany));
    out.push_back({st->id(0), std::string(st->text(1))});
  }
  return out;
}

Result<bool> PersonalGrants::reviewed(Database& db, std::string_view build) {
  auto st = db.prepare("SELECT 1 FROM personal_reviews WHERE build = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, build);
  auto row = st->step();
  if (!row) return tl::unexpected(row.error());
  // A review with no grants still leaves its personal_reviews row, so this is true for a build
  // reviewed with nothing granted.
  return *row == Row::Ready;
}

Result<std::vector<store::PersonalVolumeGrant>> PersonalGrants::grants(Database& db,
                                                                       const store::Id& owner,
                                                                       std::string_view build) {
  // Joining with the kPersonal condition drops grants to volumes that stopped being personal after
  // the review, such as one that became a session's root, without deleting their rows.
  auto st = db.prepare(
      "SELECT g.volume, g.write FROM personal_grants g JOIN volumes v ON v.id = "
      "g.volume WHERE g.build = ?1 AND " +
      std::string(kPersonal) + " ORDER BY g.volume");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, build).bind(9, owner);
  std::vector<store::PersonalVolumeGrant> out;
  for (;;) {
    auto row = st->step();
    if (!row) return tl::unexpected(row.error());
    if (*row == Row::Done) return out;
    out.push_back({st->id(0), st->integer(1) != 0});
  }
}

Result<void> PersonalGrants::review(Database& db, const store::Id& owner, std::string_view build,
                                    std::span<const store::PersonalVolumeGrant> grants) {
  // Checked before querying volumes, so an oversized request fails without reading the database.
  if (grants.size() > kMaxPersonalVolumes) return fail(std::string(kTooMany));
  auto personal = volumes(db, owner);
  if (!personal) return tl::unexpected(personal.error());
  // Every check finishes before the first write, so a refused review leaves the tables untouched.
  std::set<store::Id> seen;
  for (const auto& grant : grants) {
    if (std::none_of(personal->begin(), personal->end(),
                     [&](const PersonalVolume& v) { return v.id == grant.volume; })) {
      return fail("volume is not one of your personal volumes");
    }
    if (!seen.insert(grant.volume).second) return fail("a personal volume is granted twice");
  }
  // OR IGNORE lets a build be reviewed again: its personal_reviews row stays and only its grants
  // are replaced.
  auto reviewed = db.prepare("INSERT OR IGNORE INTO personal_reviews(build) VALUES(?1)");
  if (!reviewed) return tl::unexpected(reviewed.error());
  reviewed->bind(1, build);
  if (auto r = reviewed->run(); !r) return r;
  // Clearing first makes the grants exactly the new list; a volume left out of a new review loses
  // its earlier grant.
  auto clear = db.prepare("DELETE FROM personal_grants WHERE build = ?1");
  if (!clear) return tl::unexpected(clear.error());
  clear->bind(1, build);
  if (auto r = clear->run(); !r) return r;
  for (const auto& grant : grants) {
    auto st = db.prepare("INSERT INTO personal_grants(build, volume, write) VALUES(?1, ?2, ?3)");
    if (!st) return tl::unexpected(st.error());
    st->bind(1, build).bind(2, grant.volume).bind(3, std::int64_t{grant.write ? 1 : 0});
    if (auto r = st->run(); !r) return r;
  }
  return {};
}

}  // namespace tovanel::service
