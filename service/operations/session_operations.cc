/*
 * Carries out the session requests: making sessions, starting and stopping them, applying input,
 * paging logs, handing out and following invitation links, forgetting and ordering them. Every new
 * session goes through new_session, which derives the identifier from a session code, gives the
 * session a private volume, stores the row in ctx.db and publishes it through SharedSessions.
 * Reads that show a session go through present, which first reloads state another profile may have
 * written, then combines the app's view, recent log lines, the invitation link and any pending
 * update. Starting runs set_running, which installs an update that needs no review, bumps the run
 * instance and clears the log, and logs reads the log against that instance.
 */
#include "service/operations/session_operations.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "json/codec.h"
#include "json/writer.h"
#include "node/records.h"
#include "service/base/random_ids.h"
#include "service/operations/built_in_sessions.h"
#include "service/operations/deployment_operations.h"
#include "service/operations/session_updates.h"
#include "service/operations/shared_sessions.h"
#include "service/operations/volume_operations.h"
#include "service/store/build_rows.h"
#include "service/store/invitation_rows.h"
#include "service/store/session_rows.h"
#include "store/catalog.h"
#include "store/invitation.h"
#include "store/local/invitation_preview.h"

namespace tovanel::service {

namespace {

// Frame and input fail with this text through load_running when the session is stopped.
constexpr std::string_view kNotRunning = "session is not running; start it with start-run";

// The reply to create, update and join: the session record as JSON.
std::string session_reply(const store::Session& session) {
  return json::to_json(session);
}

// A new session for `build`: a fresh code (its identifier follows from it)
// and a private volume of its own.
Result<SessionRow> new_session(Context& ctx, const store::SessionCode& code,
                               store::BuildSelector selector, const std::string& build,
                               const store::Id& root, store::UpdateAuthority authority) {
  // A code that derivation rejects fails here, before any volume or row is written.
  auto keys = store::SessionKeys::derive(code);
  if (!keys) return fail(keys.error().to_string());
  auto name = BuildRows::name(ctx.db, build);
  if (!name) return tl::unexpected(name.error());
  // The outer result carries a database error; an empty inner value means this device has no row
  // for the build. Either stops creation before a volume is made.
  if (!*name) return fail("build not found on this device");
  // The private volume is of kind SessionData, the only kind that forget deletes along with the
  // session.
  auto volume = VolumeOperations::insert(ctx, "session", VolumeKind::SessionData);
  if (!volume) return tl::unexpected(volume.error());
  SessionRow row;
  row.record.id = keys->session_id();
  row.record.selector = std::move(selector);
  row.record.resolved_build_id = build;
  row.record.root_volume = root;
  row.record.session_volume = *volume;
  row.record.creator = ctx.account;
  row.record.update_authority = authority;
  // Stored as text; present and invitation parse it back to build the web link.
  row.code = store::format_session_code(code);
  // An app starts from an empty JSON object as its state.
  row.state = "{}";
  row.build_name = **name;
  // Stored here first, then published so that others holding the link can find it; an error from
  // either step is returned as it is.
  if (auto r = SessionRows::insert(ctx.db, row); !r) return tl::unexpected(r.error());
  if (auto r = SharedSessions::publish(ctx, row); !r) return tl::unexpected(r.error());
  return row;
}

// Frame and input go through this, so both refuse a stopped session and tell the user to start it;
// a load error passes through unchanged.
Result<SessionRow> load_running(Context& ctx, std::string_view id) {
  auto row = SessionRows::load(ctx.db, id);
  if (!row) return row;
  if (!row->running) return fail(std::string(kNotRunning));
  return row;
}

// Builds the reply for start, check-updates, frame and input: the record, the app's view of the
// current state, the last kPresentedLogLines (64) log lines, the link, whether the session runs,
// and an update notice when one is pending.
Outcome present(Context& ctx, SessionRow row) {
  // Another profile may have changed a shared session's state.
  if (auto r = SharedSessions::load_state(ctx, row); !r) return tl::unexpected(r.error());
  node::Presentation p;
  p.session = row.record;
  auto view = ctx.apps.view(row.state, AppInfo{row.build_name, row.record.resolved_build_id});
  if (!view) return tl::unexpected(view.error());
  p.view = std::move(*view);
  auto logs = SessionRows::recent_logs(ctx.db, row.record.id, kPresentedLogLines);
  if (!logs) return tl::unexpected(logs.error());
  p.logs = std::move(*logs);
  // The stored code text is parsed back to build the link; a parse failure fails the whole
  // presentation.
  auto code = store::parse_session_code(row.code);
  if (!code) return fail(code.error().to_string());
  p.invitation = store::session_web_link(*code);
  // Check-updates presents stopped sessions too, so both values occur.
  p.availability = row.running ? "running" : "stopped";
  auto update = SessionUpdates::pending(ctx, row);
  if (!update) return tl::unexpected(update.error());
  // The notice says "consent" or "available" depending on whether the pending build still waits
  // for review.
  if (*update) p.update = SessionUpdates::notice(**update);
  return json::to_json(p);
}

Result<void> set_running(Context& ctx, SessionRow& row) {
  // A deployment session runs whatever its deployment publishes now, unless
  // that build still waits for the user's review of its access.
  auto update = SessionUpdates::pending(ctx, row);
  if (!update) return tl::unexpected(update.error());
  if (*update && !(*update)->needs_consent) {
    if (auto r = SessionUpdates::install(ctx, row, **update); !r) return r;
  }
  // Each start raises the run instance, for example from 3 to 4; a log cursor that still carries 3
  // then no longer continues and its reader starts over.
  row.running = true;
  row.instance += 1;
  auto st =
      ctx.db.prepare("UPDATE sessions SET running = 1, instance = ?2, build = ?3 WHERE id = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, row.record.id).bind(2, row.instance).bind(3, row.record.resolved_build_id);
  if (auto r = st->run(); !r) return r;
  // Each run starts with an empty log, so the first line a reader sees is the start notice
  // appended below.
  auto clear = ctx.db.prepare("DELETE FROM session_logs WHERE session = ?1");
  if (!clear) return tl::unexpected(clear.error());
  clear->bind(1, row.record.id);
  if (auto r = clear->run(); !r) return r;
  return SessionRows::append_log(
      ctx.db, row.record.id,
      "started " + row.build_name + " (build " + row.record.resolved_build_id.substr(0, 12) + ")");
}

// Shared by start-run and run. A session that already runs is not restarted: its instance, log and
// build stay as they are. Either way it is published again and presented.
Outcome start(Context& ctx, std::string_view id) {
  auto row = SessionRows::load(ctx.db, id);
  if (!row) return tl::unexpected(row.error());
  if (!row->running) {
    if (auto r = set_running(ctx, *row); !r) return tl::unexpected(r.error());
  }
  // Whoever may be handed the link can find the session.
  if (auto r = SharedSessions::publish(ctx, *row); !r) return tl::unexpected(r.error());
  return present(ctx, *row);
}

// The identifier of the session a link names, and its code.
struct LinkedSession {
  store::SessionCode code;
  std::string id;
};

// Turns a link into its code and the identifier derived from that code; a malformed link or an
// underivable code fails with its error text.
Result<LinkedSession> parse_link(std::string_view link) {
  auto code = store::parse_session_link(link);
  if (!code) return fail(code.error().to_string());
  auto keys = store::SessionKeys::derive(*code);
  if (!keys) return fail(keys.error().to_string());
  return LinkedSession{*code, keys->session_id()};
}

// Tries three sources in order: a row already kept here, a session another profile shares, and a
// built-in app's session made fresh. new_session derives the identifier from linked.code, so the
// fresh session has the identifier the link named.
Result<SessionRow> join_linked(Context& ctx, const LinkedSession& linked) {
  auto existing = SessionRows::find(ctx.db, linked.id);
  if (!existing) return tl::unexpected(existing.error());
  if (*existing) return std::move(**existing);
  // Shared by another profile (a built-in app's session too, once anyone
  // joined it): the same session, not a copy.
  auto adopted = SharedSessions::adopt(ctx, linked.id, store::format_session_code(linked.code));
  if (!adopted) return tl::unexpected(adopted.error());
  if (*adopted) return std::move(**adopted);
  const auto built_in = BuiltInSessions::by_code(ctx, linked.code);
  if (!built_in) return fail("this session is not available in the development service");
  // The root is a Shared volume named after the built-in app, so forgetting the session leaves it
  // in place.
  auto root = VolumeOperations::insert(ctx, built_in->name, VolumeKind::Shared);
  if (!root) return tl::unexpected(root.error());
  return new_session(ctx, linked.code, store::BuildSelector::exact(built_in->build),
                     built_in->build, *root, store::UpdateAuthority::Creator);
}

}  // namespace

// The root volume must exist before the bundle is imported; the new build is recorded so that
// new_session can find its name, and the session is pinned to exactly that build under the
// creator's authority.
Outcome SessionOperations::create(Context& ctx, const node::CreateSession& op) {
  if (auto r = VolumeOperations::require(ctx, op.root); !r) return tl::unexpected(r.error());
  auto build = ctx.staged.import_bundle(ctx, op.bundle);
  if (!build) return tl::unexpected(build.error());
  if (auto r = BuildRows::record(ctx.db, *build); !r) return tl::unexpected(r.error());
  auto row = new_session(ctx, random_session_code(), store::BuildSelector::exact(build->id),
                         build->id, op.root, store::UpdateAuthority::Creator);
  if (!row) return tl::unexpected(row.error());
  return session_reply(row->record);
}

// The identifier's form is checked first; new_session then fails when this device has no record of
// the build.
Outcome SessionOperations::create_from_build(Context& ctx, const node::CreateBuildSession& op) {
  if (!BuildStore::valid_build_id(op.build)) {
    return fail("build must be 64 lowercase hexadecimal characters");
  }
  if (auto r = VolumeOperations::require(ctx, op.root); !r) return tl::unexpected(r.error());
  auto row = new_session(ctx, random_session_code(), store::BuildSelector::exact(op.build),
                         op.build, op.root, store::UpdateAuthority::Creator);
  if (!row) return tl::unexpected(row.error());
  return session_reply(row->record);
}

// The selector names the deployment, so SessionUpdates::pending can later offer what it publishes;
// the session starts on the current publication and uses the deployment's root.
Outcome SessionOperations::create_from_deployment(Context& ctx,
                                                  const node::CreateDeploymentSession& op) {
  auto deployment = DeploymentOperations::load(ctx, op.deployment);
  if (!deployment) return tl::unexpected(deployment.error());
  if (!deployment->enabled) return fail("deployment is disabled; enable it to start new sessions");
  if (!deployment->build) return fail("deployment has no published build");
  auto row = new_session(ctx, random_session_code(),
                         store::BuildSelector::deployment(op.deployment.to_string()),
                         *deployment->build, deployment->root, store::UpdateAuthority::Deployment);
  if (!row) return tl::unexpected(row.error());
  return session_reply(row->record);
}

Outcome SessionOperations::update(Context& ctx, const node::UpdateSession& op) {
  auto row = SessionRows::load(ctx.db, op.session);
  if (!row) return tl::unexpected(row.error());
  // Only this account's own session, under creator authority, pinned to an exact build and not
  // running a built-in app may take a new bundle; deployment sessions move only through
  // SessionUpdates.
  if (row->record.creator != ctx.account ||
      row->record.update_authority != store::UpdateAuthority::Creator ||
      row->record.selector.kind() != store::BuildSelector::Kind::Exact ||
      ctx.apps.is_built_in(row->record.resolved_build_id)) {
    return fail("access denied: only the creator's development session can be updated");
  }
  auto build = ctx.staged.import_bundle(ctx, op.bundle);
  if (!build) return tl::unexpected(build.error());
  if (auto r = BuildRows::record(ctx.db, *build); !r) return tl::unexpected(r.error());
  // Build and selector identifier get the same value, matching the exact selector set on the row
  // below.
  auto st = ctx.db.prepare("UPDATE sessions SET build = ?2, selector_id = ?2 WHERE id = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, op.session).bind(2, build->id);
  if (auto r = st->run(); !r) return tl::unexpected(r.error());
  if (auto r = SessionRows::append_log(ctx.db, op.session,
                                       "updated to build " + build->id.substr(0, 12));
      !r) {
    return tl::unexpected(r.error());
  }
  // The row is brought in line with the stored change before publishing, so the published record
  // carries the new build and name.
  row->record.selector = store::BuildSelector::exact(build->id);
  row->record.resolved_build_id = build->id;
  row->build_name = build->name;
  // Moved here and now: this device's choice stands over whatever build
  // another of the account's devices chose before.
  if (auto r = SharedSessions::publish(ctx, *row, SharedSessions::Publish::Replace); !r) {
    return tl::unexpected(r.error());
  }
  return session_reply(row->record);
}

Outcome SessionOperations::start_run(Context& ctx, const node::StartRun& op) {
  return start(ctx, op.session);
}

Outcome SessionOperations::run(Context& ctx, const node::Run& op) {
  return start(ctx, op.session);
}

Outcome SessionOperations::check_updates(Context& ctx, const node::CheckUpdates& op) {
  auto row = SessionRows::load(ctx.db, op.session);
  if (!row) return tl::unexpected(row.error());
  auto update = SessionUpdates::pending(ctx, *row);
  if (!update) return tl::unexpected(update.error());
  // Same rule as a start: a build still waiting for review stays pending. After an install the
  // session is published again with the updated row.
  if (*update && !(*update)->needs_consent) {
    if (auto r = SessionUpdates::install(ctx, *row, **update); !r) return tl::unexpected(r.error());
    if (auto r = SharedSessions::publish(ctx, *row); !r) return tl::unexpected(r.error());
  }
  return present(ctx, *row);
}

// Stopping a stopped session writes and logs nothing; the reply is {"stopped":true} either way.
Outcome SessionOperations::stop(Context& ctx, const node::Stop& op) {
  auto row = SessionRows::load(ctx.db, op.session);
  if (!row) return tl::unexpected(row.error());
  if (row->running) {
    auto st = ctx.db.prepare("UPDATE sessions SET running = 0 WHERE id = ?1");
    if (!st) return tl::unexpected(st.error());
    st->bind(1, op.session);
    if (auto r = st->run(); !r) return tl::unexpected(r.error());
    if (auto r = SessionRows::append_log(ctx.db, op.session, "stopped"); !r) {
      return tl::unexpected(r.error());
    }
  }
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("stopped");
  w.boolean(true);
  w.end_object();
  return out;
}

Outcome SessionOperations::frame(Context& ctx, const node::Frame& op) {
  auto row = load_running(ctx, op.session);
  if (!row) return tl::unexpected(row.error());
  return present(ctx, *row);
}

Outcome SessionOperations::input(Context& ctx, const node::Input& op) {
  // Kinds are checked before the session is loaded, so an unknown kind fails even for a stopped
  // session.
  if (!runtime::input_kind(op.kind)) {
    return fail("unsupported input kind " + std::to_string(op.kind));
  }
  // kMaxInputData is 65536 bytes: data of exactly 65536 bytes passes, 65537 fails.
  if (op.data.size() > kMaxInputData) return fail("input data exceeds 64 KiB");
  auto row = load_running(ctx, op.session);
  if (!row) return tl::unexpected(row.error());
  // Read inside the network transaction: another profile's input to the
  // same session waits for this one, and is applied to its result.
  if (auto r = SharedSessions::load_state(ctx, *row); !r) return tl::unexpected(r.error());
  // The app is chosen by the session's current build, so an installed update changes how later
  // input is applied.
  const App& app = ctx.apps.app_for(row->record.resolved_build_id);
  auto effect = app.apply(row->state, AppInput{op.kind, op.target, op.data});
  if (!effect) return tl::unexpected(effect.error());
  // Only changed state is saved to the shared record; log lines are appended either way, in the
  // order the app gave them.
  if (effect->state == AppEffect::State::Changed) {
    if (auto r = SharedSessions::save_state(ctx, *row); !r) return tl::unexpected(r.error());
  }
  for (const auto& line : effect->log_lines) {
    if (auto r = SessionRows::append_log(ctx.db, op.session, line); !r) {
      return tl::unexpected(r.error());
    }
  }
  return present(ctx, *row);
}

// Answers with a page of log lines and a cursor, or with a Hold when a continuing reader has
// nothing new. The cursor ties itself to this start of the service through the clock's generation,
// and to this run through the session's instance.
Step SessionOperations::logs(Context& ctx, const node::Logs& op) {
  auto row = SessionRows::load(ctx.db, op.session);
  if (!row) return Outcome(tl::unexpected(row.error()));
  const std::string service = ctx.clock.current().generation.to_string();
  // Asks for no lines; only the bounds, the first stored line number and the end, are used.
  auto bounds = SessionRows::logs(ctx.db, op.session, 0, 0);
  if (!bounds) return Outcome(tl::unexpected(bounds.error()));

  // A cursor from another start of the service or another run of the
  // session cannot be continued: the reader starts over and is told so.
  const bool continues = op.after && op.after->service == service &&
                         op.after->instance == static_cast<std::uint64_t>(row->instance) &&
                         op.after->next <= static_cast<std::uint64_t>(bounds->end);
  // A reader without a cursor, or with one that cannot continue, starts at the first stored line.
  std::int64_t from = continues ? static_cast<std::int64_t>(op.after->next) : bounds->first;
  std::uint64_t dropped = 0;
  // Lines before the first stored one are gone: a cursor at 10 with the first stored line at 25
  // reports 15 dropped and reads from 25.
  if (from < bounds->first) {
    dropped = static_cast<std::uint64_t>(bounds->first - from);
    from = bounds->first;
  }
  auto page = SessionRows::logs(ctx.db, op.session, from, kLogPage);
  if (!page) return Outcome(tl::unexpected(page.error()));

  // reset is true only when a cursor was sent and rejected, so a first read is not reported as a
  // reset.
  auto reply = [&](const std::vector<std::string>& lines, std::int64_t next) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("lines");
    w.begin_array();
    for (const auto& line : lines) w.string(line);
    w.end_array();
    w.key("cursor");
    json::Codec<node::LogCursor>::encode(
        w, node::LogCursor{service, static_cast<std::uint64_t>(row->instance),
                           static_cast<std::uint64_t>(next)});
    w.key("dropped");
    w.u64(dropped);
    w.key("reset");
    w.boolean(op.after.has_value() && !continues);
    w.end_object();
    return out;
  };

  // Nothing new for a continuing reader: the Hold carries a deadline kLogWaitLimit (240 s) from
  // now and an empty reply with an unchanged cursor.
  if (continues && page->lines.empty() && dropped == 0) {
    return Hold{SteadyClock::now() + kLogWaitLimit, reply({}, from)};
  }
  // The next cursor points past the page: from 25 with 3 lines gives 28. A page holds at most
  // kLogPage (256) lines.
  return Outcome(reply(page->lines, from + static_cast<std::int64_t>(page->lines.size())));
}

// Published before the link is handed out, so whoever receives it can find the session.
Outcome SessionOperations::invitation(Context& ctx, const node::Invitation& op) {
  auto row = SessionRows::load(ctx.db, op.session);
  if (!row) return tl::unexpected(row.error());
  auto code = store::parse_session_code(row->code);
  if (!code) return fail(code.error().to_string());
  if (auto r = SharedSessions::publish(ctx, *row); !r) return tl::unexpected(r.error());
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("invitation");
  w.string(store::session_web_link(*code));
  w.end_object();
  return out;
}

// Removes this device's row and the session's private volume; nothing here calls SharedSessions.
Outcome SessionOperations::forget(Context& ctx, const node::ForgetSession& op) {
  auto row = SessionRows::load(ctx.db, op.session);
  if (!row) return tl::unexpected(row.error());
  auto st = ctx.db.prepare("DELETE FROM sessions WHERE id = ?1");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, op.session);
  if (auto r = st->run(); !r) return tl::unexpected(r.error());
  // The session's own volume goes with it; its root is shared and stays.
  auto volume = ctx.db.prepare("DELETE FROM volumes WHERE id = ?1 AND kind = ?2");
  if (!volume) return tl::unexpected(volume.error());
  volume->bind(1, row->record.session_volume)
      .bind(2, static_cast<std::int64_t>(VolumeKind::SessionData));
  if (auto r = volume->run(); !r) return tl::unexpected(r.error());
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("forgotten");
  w.string(op.session);
  w.end_object();
  return out;
}

Outcome SessionOperations::order(Context& ctx, const node::OrderSessions& op) {
  // Checked before any row is read; kMaxSessions bounds the list.
  if (op.sessions.size() > kMaxSessions) return fail("resource limit exceeded");
  auto current = SessionRows::list(ctx.db);
  if (!current) return tl::unexpected(current.error());
  // The views point into op.sessions, which outlives this function.
  std::set<std::string_view> listed;
  for (const auto& id : op.sessions) {
    if (!listed.insert(id).second) return fail("a session is listed twice");
    if (std::none_of(current->begin(), current->end(),
                     [&](const store::Session& s) { return s.id == id; })) {
      return fail("session not found");
    }
  }
  // Listed sessions come first in the given order; the others keep theirs.
  std::vector<std::string> order(op.sessions.begin(), op.sessions.end());
  for (const auto& s : *current) {
    if (!listed.contains(s.id)) order.push_back(s.id);
  }
  // Positions are numbered from 1: with sessions a, b, c, d and the list [c, a], the new order is
  // c, a, b, d with positions 1 to 4.
  std::int64_t position = 1;
  for (const auto& id : order) {
    auto one = ctx.db.prepare("UPDATE sessions SET position = ?2 WHERE id = ?1");
    if (!one) return tl::unexpected(one.error());
    one->bind(1, id).bind(2, position++);
    if (auto r = one->run(); !r) return tl::unexpected(r.error());
  }
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("order");
  w.begin_array();
  for (const auto& id : order) w.string(id);
  w.end_array();
  w.end_object();
  return out;
}

// A session kept here is previewed from its own row and root name, and no invitation row is
// stored. Otherwise the shared record supplies the preview, and an invitation row is kept so that
// start-join can find its code.
Outcome SessionOperations::preview_invitation(Context& ctx, const node::PreviewInvitation& op) {
  auto linked = parse_link(op.invitation);
  if (!linked) return tl::unexpected(linked.error());
  auto existing = SessionRows::find(ctx.db, linked->id);
  if (!existing) return tl::unexpected(existing.error());
  std::optional<store::ReceivedInvitation> received;
  bool paused = false;
  if (*existing) {
    auto root_name = VolumeOperations::name(ctx, (*existing)->record.root_volume);
    if (!root_name) return tl::unexpected(root_name.error());
    received = store::ReceivedInvitation{(*existing)->record, std::move(*root_name)};
  } else {
    auto shared = SharedSessions::find(ctx, linked->id);
    if (!shared) return tl::unexpected(shared.error());
    // A built-in app's session nobody has shared yet is still offered, with no received record in
    // the preview.
    if (!*shared && !BuiltInSessions::by_code(ctx, linked->code)) {
      return fail("this session is not available in the development service");
    }
    if (*shared) received = store::ReceivedInvitation{(*shared)->record, (*shared)->root_name};
    // Kept until joined, so that the user can come back to it.
    if (auto r = InvitationRows::open(ctx.db, linked->id, store::format_session_code(linked->code));
        !r) {
      return tl::unexpected(r.error());
    }
    auto invitation = InvitationRows::find(ctx.db, linked->id);
    if (!invitation) return tl::unexpected(invitation.error());
    paused = *invitation && (*invitation)->paused;
  }
  // The third member is true when the session is already kept here.
  return json::to_json(
      store::InvitationPreview{linked->id, paused, existing->has_value(), std::move(received)});
}

// The invitation row is removed once joined, since it is kept only until then.
Outcome SessionOperations::join(Context& ctx, const node::Join& op) {
  auto linked = parse_link(op.invitation);
  if (!linked) return tl::unexpected(linked.error());
  auto row = join_linked(ctx, *linked);
  if (!row) return tl::unexpected(row.error());
  if (auto r = InvitationRows::remove(ctx.db, linked->id); !r) return tl::unexpected(r.error());
  return session_reply(row->record);
}

Outcome SessionOperations::start_join(Context& ctx, const node::StartJoin& op) {
  // Joining by identifier needs the session's code: a built-in app's is
  // known, another's comes from the invitation the user opened. A session
  // kept here already is found by its identifier alone.
  std::optional<LinkedSession> linked;
  if (auto built_in = BuiltInSessions::by_id(ctx, op.session)) {
    auto code = store::parse_session_code(built_in->code);
    if (!code) return fail(code.error().to_string());
    linked = LinkedSession{*code, op.session};
  } else {
    auto invitation = InvitationRows::find(ctx.db, op.session);
    if (!invitation) return tl::unexpected(invitation.error());
    if (*invitation) {
      auto code = store::parse_session_code((*invitation)->code);
      if (!code) return fail(code.error().to_string());
      linked = LinkedSession{*code, op.session};
    } else {
      auto existing = SessionRows::find(ctx.db, op.session);
      if (!existing) return tl::unexpected(existing.error());
      if (!*existing) return fail("this session is not available in the development service");
      // The empty code is never read: join_linked finds the row kept here by its identifier first
      // and returns it.
      linked = LinkedSession{store::SessionCode{}, op.session};
    }
  }
  auto row = join_linked(ctx, *linked);
  if (!row) return tl::unexpected(row.error());
  if (auto r = InvitationRows::remove(ctx.db, op.session); !r) return tl::unexpected(r.error());
  // The reply is {"transfer":{"kind":"complete","session":<id>}}, with the identifier of the
  // joined row.
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("transfer");
  w.begin_object();
  w.key("kind");
  w.string("complete");
  w.key("session");
  w.string(row->record.id);
  w.end_object();
  w.end_object();
  return out;
}

}  // namespace tovanel::service
