/*
 * Serves the volume requests against the profile database: creating shared volumes, renaming them,
 * granting another account access by e-mail, and acknowledging a provisioning request. Each public
 * operation first validates its text with check_label, then confirms the volume exists and, where
 * needed, that the caller's account owns it (require_owned), and only then writes. Replies are
 * small JSON objects built with json::Writer. Any database error is passed up unchanged as the
 * unexpected value. Only shared volumes are counted against kMaxVolumes.
 */
#include "service/operations/volume_operations.h"

#include "json/writer.h"
#include "service/base/random_ids.h"
#include "service/operations/account_access.h"

namespace tovanel::service {

namespace {

// Builds {"id": ..., "name": ...}; create and label both reply with it, so the two replies have
// the same shape.
std::string volume_reply(const store::Id& id, std::string_view name) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("id");
  w.string(id.to_string());
  w.key("name");
  w.string(name);
  w.end_object();
  return out;
}

}  // namespace

Result<void> VolumeOperations::check_label(std::string_view text, std::string_view what) {
  // Length is counted in bytes, not characters: 256 bytes pass, 257 fail, and so does an empty
  // string. A 200-character label of two-byte characters is 400 bytes and fails.
  if (text.empty() || text.size() > kMaxLabel) {
    return fail(std::string(what) + " must contain 1\u2013256 UTF-8 bytes");
  }
  return {};
}

Result<store::Id> VolumeOperations::insert(Context& ctx, std::string_view name, VolumeKind kind) {
  if (kind == VolumeKind::Shared) {
    // Only kind 0 (Shared) is counted, so session data volumes neither hit the limit nor use it
    // up. With 255 shared volumes the insert goes ahead; with 256 it fails.
    auto count = ctx.db.prepare("SELECT count(*) FROM volumes WHERE kind = 0");
    if (!count) return tl::unexpected(count.error());
    if (auto row = count->step(); !row) return tl::unexpected(row.error());
    if (count->integer(0) >= kMaxVolumes) return fail("resource limit exceeded");
  }
  const store::Id id = random_id();
  // The new position is one past the highest position among volumes of every kind. On an empty
  // table coalesce gives 0, so the first volume gets position 1.
  auto st = ctx.db.prepare(
      "INSERT INTO volumes(id, name, owner, kind, position) VALUES(?1, ?2, ?3, ?4, (SELECT "
      "coalesce(max(position), 0) + 1 FROM volumes))");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, id).bind(2, name).bind(3, ctx.account).bind(4, static_cast<std::int64_t>(kind));
  if (auto r = st->run(); !r) return tl::unexpected(r.error());
  return id;
}

Result<std::string> VolumeOperations::name(Context& ctx, const store::Id& volume) {
  auto st = ctx.db.prepare("SELECT name FROM volumes WHERE id = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, volume);
  auto row = st->step();
  if (!row) return tl::unexpected(row.error());
  // A first step that reports Done means no row matched the id.
  if (*row == Row::Done) return fail("volume not found");
  return std::string(st->text(0));
}

Result<void> VolumeOperations::require(Context& ctx, const store::Id& volume) {
  auto st = ctx.db.prepare("SELECT 1 FROM volumes WHERE id = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, volume);
  auto row = st->step();
  if (!row) return tl::unexpected(row.error());
  if (*row == Row::Done) return fail("volume not found");
  return {};
}

Result<void> VolumeOperations::require_owned(Context& ctx, const store::Id& volume,
                                             std::string_view reason) {
  auto st = ctx.db.prepare("SELECT owner FROM volumes WHERE id = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, volume);
  auto row = st->step();
  if (!row) return tl::unexpected(row.error());
  if (*row == Row::Done) return fail("volume not found");
  // The owner column is compared with the profile's account. Any other account gets the
  // caller-supplied reason after "access denied: ".
  if (st->id(0) != ctx.account) return fail("access denied: " + std::string(reason));
  return {};
}

Outcome VolumeOperations::create(Context& ctx, const node::CreateVolume& op) {
  // The name is checked before any database access, so an invalid name never reaches the store or
  // the volume count.
  if (auto r = check_label(op.name, "name"); !r) return tl::unexpected(r.error());
  auto id = insert(ctx, op.name, VolumeKind::Shared);
  if (!id) return tl::unexpected(id.error());
  return volume_reply(*id, op.name);
}

Outcome VolumeOperations::label(Context& ctx, const node::LabelVolume& op) {
  if (auto r = check_label(op.label, "label"); !r) return tl::unexpected(r.error());
  // The label is checked before ownership, so a bad label on someone else's volume reports the
  // label failure, not access denied.
  if (auto r = require_owned(ctx, op.volume, "only the volume's owner can rename it"); !r) {
    return tl::unexpected(r.error());
  }
  auto st = ctx.db.prepare("UPDATE volumes SET name = ?2 WHERE id = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, op.volume).bind(2, op.label);
  if (auto r = st->run(); !r) return tl::unexpected(r.error());
  return volume_reply(op.volume, op.label);
}

Outcome VolumeOperations::grant(Context& ctx, const node::GrantVolume& op) {
  if (auto r = require_owned(ctx, op.volume, "only the volume's owner can grant access"); !r) {
    return tl::unexpected(r.error());
  }
  // Accounts are the network's: the profile's own table knows only those
  // it has met, and not by their addresses.
  auto who = ctx.network.accounts().account_by_email(account_access::normalised_email(op.email));
  // The outer result carries lookup errors. The inner optional is empty when no account has that
  // address.
  if (!who) return tl::unexpected(who.error());
  if (!*who) return fail("account not found");
  const store::Id account = (*who)->id;
  // Granting to oneself is refused because the owner already has full access.
  if (account == ctx.account) return fail("the volume's owner already has full access");
  // The account is recorded in the profile's own table before a grant row refers to it.
  if (auto r = account_access::remember_account(ctx, account); !r) return tl::unexpected(r.error());
  // An existing grant for this account is replaced; grants to others stay.
  auto st = ctx.db.prepare(
      "INSERT INTO volume_grants(volume, account, write) VALUES(?1, ?2, ?3) "
      "ON CONFLICT(volume, account) DO UPDATE SET write = excluded.write");
  if (!st) return tl::unexpected(st.error());
  // The write flag is stored as 1 or 0. A second grant for the same account overwrites it through
  // the ON CONFLICT clause.
  st->bind(1, op.volume).bind(2, account).bind(3, std::int64_t{op.write ? 1 : 0});
  if (auto r = st->run(); !r) return tl::unexpected(r.error());
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("volume");
  w.string(op.volume.to_string());
  w.key("account");
  w.string(account.to_string());
  w.key("write");
  w.boolean(op.write);
  w.end_object();
  return out;
}

Outcome VolumeOperations::provision(Context& ctx, const node::Provision& op) {
  // Validates the version text and checks ownership. Nothing is written; the reply echoes the
  // volume and version with provisioned set to true.
  if (auto r = check_label(op.version, "version"); !r) return tl::unexpected(r.error());
  if (auto r = require_owned(ctx, op.volume, "foreign roots require owner provisioning"); !r) {
    return tl::unexpected(r.error());
  }
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("volume");
  w.string(op.volume.to_string());
  w.key("version");
  w.string(op.version);
  w.key("provisioned");
  w.boolean(true);
  w.end_object();
  return out;
}

}  // namespace tovanel::service
