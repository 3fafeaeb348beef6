/*
 * Keeps deployments in the profile database and answers their requests with compact JSON. Reads go
 * through kSelect, which pairs each deployment with its newest publication, so build and notes
 * stay null until the first publish. create appends rows at the next position. list pages by that
 * position through opaque cursors. set_enabled, remove and publish first load the row, so an
 * unknown id fails with "deployment not found". publish imports the bundle through the staged
 * work, records the build row and then adds a publication that refers to it.
 */
#include "service/operations/deployment_operations.h"

#include <cstdio>

#include "json/writer.h"
#include "service/base/random_ids.h"
#include "service/operations/volume_operations.h"
#include "service/store/build_rows.h"

namespace tovanel::service {

namespace {

// The subquery picks the publication with the largest id for each deployment. The column order
// here is what read_row's indexes and list's st->integer(6) rely on.
constexpr std::string_view kSelect =
    "SELECT d.id, d.root, d.label, d.enabled, p.build, p.notes, d.position FROM deployments d "
    "LEFT JOIN publications p ON p.id = (SELECT max(id) FROM publications WHERE deployment = "
    "d.id) ";

// Column 6 (position) is not copied into the row. list reads it separately to build the cursor.
DeploymentRow read_row(const Statement& st) {
  DeploymentRow row;
  row.id = st.id(0);
  row.root = st.id(1);
  row.label = std::string(st.text(2));
  row.enabled = st.integer(3) != 0;
  // The LEFT JOIN yields null build and notes when nothing has been published yet.
  if (!st.is_null(4)) row.build = std::string(st.text(4));
  if (!st.is_null(5)) row.notes = std::string(st.text(5));
  return row;
}

// The position is never written, so cursors are the only way a caller sees it.
void write_row(json::Writer& w, const DeploymentRow& row) {
  w.begin_object();
  w.key("id");
  w.string(row.id.to_string());
  w.key("root");
  w.string(row.root.to_string());
  w.key("label");
  w.string(row.label);
  w.key("enabled");
  w.boolean(row.enabled);
  w.key("build");
  if (row.build) {
    w.string(*row.build);
  } else {
    w.null();
  }
  w.key("notes");
  if (row.notes) {
    w.string(*row.notes);
  } else {
    w.null();
  }
  w.end_object();
}

std::string row_reply(const DeploymentRow& row) {
  std::string out;
  json::Writer w(out);
  write_row(w, row);
  return out;
}

// Cursors name a position in creation order, so a page boundary survives
// the deletion of the deployment it was taken at.
std::string make_cursor(std::int64_t position) {
  char text[24];
  // Sixteen lowercase hex digits after 'p' give a fixed 17-character cursor. For example, position
  // 50 becomes p0000000000000032.
  std::snprintf(text, sizeof text, "p%016llx", static_cast<unsigned long long>(position));
  return text;
}

Result<std::int64_t> parse_cursor(std::string_view text) {
  // Anything other than 'p' followed by exactly 16 lowercase hex digits is rejected, including
  // uppercase digits.
  if (text.size() != 17 || text.front() != 'p') return fail("invalid deployment cursor");
  std::uint64_t v = 0;
  for (char c : text.substr(1)) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (d < 0) return fail("invalid deployment cursor");
    v = (v << 4) | static_cast<std::uint64_t>(d);
  }
  // Sixteen digits fit in 64 bits, but a value above INT64_MAX would turn negative in the cast, so
  // it fails instead.
  if (v > static_cast<std::uint64_t>(INT64_MAX)) return fail("invalid deployment cursor");
  return static_cast<std::int64_t>(v);
}

}  // namespace

Result<DeploymentRow> DeploymentOperations::load(Context& ctx, const store::Id& id) {
  auto st = ctx.db.prepare(std::string(kSelect) + "WHERE d.id = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, id);
  auto row = st->step();
  if (!row) return tl::unexpected(row.error());
  if (*row == Row::Done) return fail("deployment not found");
  return read_row(*st);
}

Outcome DeploymentOperations::create(Context& ctx, const node::CreateDeployment& op) {
  if (auto r = VolumeOperations::check_label(op.label, "label"); !r)
    return tl::unexpected(r.error());
  if (auto r =
          VolumeOperations::require_owned(ctx, op.root, "deployments bind roots the caller owns");
      !r) {
    return tl::unexpected(r.error());
  }
  // The reply is built from the inserted values rather than read back, so it shows no build and no
  // notes.
  DeploymentRow row{random_id(), op.root, op.label, true, std::nullopt, std::nullopt};
  // The new row takes one past the largest position, or 1 in an empty table. If the deployment
  // with the largest position was deleted, its position is taken again.
  auto st = ctx.db.prepare(
      "INSERT INTO deployments(id, root, label, enabled, position) VALUES(?1, ?2, ?3, 1, (SELECT "
      "coalesce(max(position), 0) + 1 FROM deployments))");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, row.id).bind(2, row.root).bind(3, row.label);
  if (auto r = st->run(); !r) return tl::unexpected(r.error());
  return row_reply(row);
}

Outcome DeploymentOperations::list(Context& ctx, const node::ListDeployments& op) {
  // With no cursor, after is 0 and positions start at 1, so the first page begins at the first
  // deployment.
  std::int64_t after = 0;
  if (op.after) {
    auto parsed = parse_cursor(*op.after);
    if (!parsed) return tl::unexpected(parsed.error());
    after = *parsed;
  }
  // One row more than a page tells whether another page follows.
  auto st =
      ctx.db.prepare(std::string(kSelect) + "WHERE d.position > ?1 ORDER BY d.position LIMIT ?2");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, after).bind(2, kDeploymentPage + 1);
  std::vector<DeploymentRow> rows;
  std::int64_t last_position = 0;
  bool more = false;
  for (;;) {
    auto row = st->step();
    if (!row) return tl::unexpected(row.error());
    if (*row == Row::Done) break;
    // On the 51st row the page is already full of 50 rows. That row is not added; it only shows
    // that another page follows.
    if (static_cast<std::int64_t>(rows.size()) == kDeploymentPage) {
      more = true;
      break;
    }
    rows.push_back(read_row(*st));
    // last_position ends as the position of the page's last row, and the next page resumes after
    // it.
    last_position = st->integer(6);
  }
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("deployments");
  w.begin_array();
  for (const auto& row : rows) write_row(w, row);
  w.end_array();
  w.key("next");
  if (more) {
    // With 51 or more rows left, next is the cursor of the 50th row's position. With exactly 50,
    // more stays false and next is null.
    w.string(make_cursor(last_position));
  } else {
    w.null();
  }
  w.end_object();
  return out;
}

Outcome DeploymentOperations::set_enabled(Context& ctx, const node::SetDeploymentEnabled& op) {
  auto row = load(ctx, op.deployment);
  if (!row) return tl::unexpected(row.error());
  auto st = ctx.db.prepare("UPDATE deployments SET enabled = ?2 WHERE id = ?1");
  if (!st) return tl::unexpected(st.error());
  // The reply reuses the loaded row with the new flag instead of reading the database again.
  st->bind(1, op.deployment).bind(2, std::int64_t{op.enabled ? 1 : 0});
  if (auto r = st->run(); !r) return tl::unexpected(r.error());
  row->enabled = op.enabled;
  return row_reply(*row);
}

Outcome DeploymentOperations::remove(Context& ctx, const node::DeleteDeployment& op) {
  auto row = load(ctx, op.deployment);
  if (!row) return tl::unexpected(row.error());
  // An enabled deployment is refused, so deleting takes two requests: disable, then delete.
  if (row->enabled) return fail("disable the deployment before deleting it");
  auto st = ctx.db.prepare("DELETE FROM deployments WHERE id = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, op.deployment);
  if (auto r = st->run(); !r) return tl::unexpected(r.error());
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("deleted");
  w.string(op.deployment.to_string());
  w.end_object();
  return out;
}

Outcome DeploymentOperations::publish(Context& ctx, const node::PublishDeployment& op) {
  auto row = load(ctx, op.deployment);
  if (!row) return tl::unexpected(row.error());
  // Notes are limited to 65536 bytes. The limit is checked before the bundle import, so an
  // oversized request does no import work.
  if (op.notes.size() > 64 * 1024) return fail("publication notes exceed 64 KiB");
  auto build = ctx.staged.import_bundle(ctx, op.bundle);
  if (!build) return tl::unexpected(build.error());
  // The build row is recorded before the publication that names it.
  if (auto r = BuildRows::record(ctx.db, *build); !r) return tl::unexpected(r.error());
  auto st = ctx.db.prepare("INSERT INTO publications(deployment, build, notes) VALUES(?1, ?2, ?3)");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, op.deployment).bind(2, build->id).bind(3, op.notes);
  if (auto r = st->run(); !r) return tl::unexpected(r.error());
  // The reply shows the new publication as the latest, which is what kSelect now reads, since its
  // id is the largest.
  row->build = build->id;
  row->notes = op.notes;
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("deployment");
  write_row(w, *row);
  w.key("build_id");
  w.string(build->id);
  w.key("name");
  w.string(build->name);
  w.end_object();
  return out;
}

}  // namespace tovanel::service
