/*
 * Drives the desktop UI from three inboxes: session links, request rejections and worker
 * responses. take_one takes one item from an inbox and applies it to held state: the status
 * document, the invitation preview, the kept presentation, the transfer, the invitation state and
 * the banner error. That state then drives the host's windows, clipboard and renders. Requests
 * leave through send, while send_checked and send_action add validation and bookkeeping for
 * account operations. During a render, begin_render must come first, then button() and
 * recovery_panel() record each button they build; click() accepts only identifiers recorded since
 * then. Once a start failure is held, the error banner is frozen until quit.
 */
#include "desktop/shell/shell.h"

#include <utility>

#include "desktop/shell/account_form.h"
#include "desktop/shell/home_view_model.h"
#include "json/codec.h"
#include "json/writer.h"
#include "store/account/record.h"
#include "store/invitation.h"
#include "trace/src/trace.h"

namespace tovanel::desktop {

namespace {

// The shared Null that status(), invitation_state() and transfer() return when nothing is held, so
// callers always get a reference.
const json::Value kNull;

// An independent document holding a copy of `value`.
json::Document copy_value(const json::Value& value) {
  // The text was written by our own writer from a parsed value, so it
  // always reads back.
  return std::move(*json::Document::parse(json::encode(value)));
}

// The session identifier a link names, when it parses.
std::optional<std::string> session_of_link(std::string_view link) {
  // A link yields a session id only if it parses and its keys derive; when either step fails the
  // caller previews the link instead.
  auto code = store::parse_session_link(link);
  if (!code) return std::nullopt;
  auto keys = store::SessionKeys::derive(*code);
  if (!keys) return std::nullopt;
  return keys->session_id();
}

// `status` with `display_name` written into its `account_profile` (which
// is created when missing).
json::Document with_display_name(const json::Value& status, const json::Value& name) {
  // Rebuilds the status by writing every member again. Only the first `account_profile` and,
  // inside it, the first `display_name` are replaced; later duplicates are copied unchanged.
  std::string out;
  json::Writer w(out);
  w.begin_object();
  bool profile_seen = false;
  for (const json::Member& m : status.members()) {
    w.key(m.key());
    if (m.key() != "account_profile" || profile_seen) {
      w.value(m.value);
      continue;
    }
    profile_seen = true;
    w.begin_object();
    bool name_seen = false;
    for (const json::Member& p : m.value.members()) {
      w.key(p.key());
      if (p.key() == "display_name" && !name_seen) {
        name_seen = true;
        w.value(name);
      } else {
        w.value(p.value);
      }
    }
    // A profile without a name gets it appended as its last member.
    if (!name_seen) {
      w.key("display_name");
      w.value(name);
    }
    w.end_object();
  }
  // With no profile at all, a profile holding only the name is added as the status's last member.
  if (!profile_seen) {
    w.key("account_profile");
    w.begin_object();
    w.key("display_name");
    w.value(name);
    w.end_object();
  }
  w.end_object();
  return std::move(*json::Document::parse(out));
}

// Compares every field that present() keeps except the view, so presentation_ is replaced only
// when one of those fields changed.
bool same_except_view(const node::Presentation& a, const node::Presentation& b) {
  return a.session == b.session && a.logs == b.logs && a.invitation == b.invitation &&
         a.availability == b.availability && a.update == b.update;
}

// Returns Nothing while the channel is open and empty, Closed once it is closed and drained, and
// otherwise Changed or Unchanged from `handle`'s result. The second try_recv catches an item that
// arrived between the first try and the closed check.
template <class T, class Handle>
Taken take_from(Receiver<T>& receiver, Handle&& handle) {
  std::optional<T> item = receiver.try_recv();
  if (!item) {
    if (!receiver.closed()) return Taken::Nothing;
    // A value sent just before the channel closed is still taken.
    item = receiver.try_recv();
    if (!item) return Taken::Closed;
  }
  return handle(std::move(*item)) ? Taken::Changed : Taken::Unchanged;
}

}  // namespace

// A status is asked for at once; its answer fills status_ and, being the first, may prepare
// sign-in.
Shell::Shell(worker_queue::RequestSender requests, ShellChannels channels, ShellHost& host)
    : requests_(std::move(requests)), channels_(std::move(channels)), host_(host) {
  (void)send(node::Status{});
}

// --- Listening ------------------------------------------------------------

int Shell::wake_descriptor(Inbox inbox) const {
  // The descriptor the event loop waits on for each inbox; -1 is reached only for a value outside
  // the three inboxes.
  switch (inbox) {
    case Inbox::Links:
      return channels_.links.wake_descriptor();
    case Inbox::Rejections:
      return channels_.rejections.wake_descriptor();
    case Inbox::Responses:
      return channels_.responses.wake_descriptor();
  }
  return -1;
}

void Shell::clear_wake(Inbox inbox) {
  switch (inbox) {
    case Inbox::Links:
      channels_.links.clear_wake();
      return;
    case Inbox::Rejections:
      channels_.rejections.clear_wake();
      return;
    case Inbox::Responses:
      channels_.responses.clear_wake();
      return;
  }
}

// Handles at most one item per call, so the caller repeats until it gets Nothing or Closed.
Taken Shell::take_one(Inbox inbox) {
  switch (inbox) {
    case Inbox::Links:
      return take_from(channels_.links,
                       [this](SessionLinkEntry entry) { return on_link(std::move(entry)); });
    case Inbox::Rejections:
      return take_from(channels_.rejections,
                       [this](std::string_view text) { return on_rejection(text); });
    case Inbox::Responses:
      return take_from(channels_.responses, [this](WorkerResponse response) {
        return on_response(std::move(response));
      });
  }
  return Taken::Nothing;
}

bool Shell::on_link(SessionLinkEntry entry) {
  // Problems from the link handler, such as an oversized link or a full channel, go straight to
  // the banner.
  if (entry.kind == LinkEntryKind::Error) {
    report(std::move(entry.text));
    return true;
  }
  // Any opened link counts as the person acting, which later keeps the sign-in panel from opening
  // by itself.
  acted_ = true;
  // A link to a session the held status lists is launched locally. Any other link, including one
  // that does not parse, goes to the worker as an invitation preview.
  if (auto session = session_of_link(entry.text); session && session_retained(*session)) {
    start_launch(*session, LaunchOrigin::Retained);
    return true;
  }
  (void)send(node::PreviewInvitation{std::move(entry.text)});
  return true;
}

bool Shell::on_rejection(std::string_view text) {
  report(std::string(text));
  return true;
}

bool Shell::on_response(WorkerResponse response) {
  // A save answer for the access review is handled by the review. The account panel also sees it,
  // but its change flag is ignored, and the delivery is ended here just as on the main path.
  if (response.answers == Answers::SelectPersonalVolumes) {
    apply_selected_version(response);
    (void)account_.answered(response);
    response.delivery.end();
    return true;
  }

  // The account panel sees every other response first, and its change flag is folded into the
  // result.
  bool changed = account_.answered(response);
  response.delivery.end();

  if (response.account_operation == AccountOperation::PrepareSignIn) {
    // The sign-in panel may open quietly only when nothing else has happened or is shown: no
    // action, preview, presentation, open review or launch.
    const bool quiet =
        !acted_ && !preview_ && !presentation_ && !personal_.is_open() && !launches_.session();
    const bool opened = account_.sign_in_offered(response, status(), quiet);
    // Whatever the answer, it never opens the panel again.
    acted_ = true;
    return opened || changed;
  }

  trace::Span span("ui.apply_response");
  trace::mark_related("ui.input.response", response.trace);

  // When the service stops, each window is prepared for recovery once, with recovery_prepared
  // guarding repeats. If the stop came with a failure, every window also shows the error and drops
  // its in-flight request.
  if (response.service_stopped) {
    const bool failed = !response.result.has_value();
    for (AppWindow& window : launches_.windows()) {
      if (!window.recovery_prepared) {
        window.recovery_prepared = true;
        host_.prepare_recovery(window.session);
      }
      if (failed) {
        window.error = response.result.error();
        host_.forget_in_flight(window.session);
        host_.show_window_error(window.session, window.error);
      }
    }
    changed = true;
  }

  // The host closes the window only when Launches reports that it tracked one for the session.
  if (response.session_closed && response.session && launches_.window_closed(*response.session)) {
    host_.close_window(*response.session);
    changed = true;
  }

  // `changed` stays on the right of `||` so that the apply step and the account follow-up always
  // run.
  changed = (response.result ? apply_reply(response) : apply_failure(response)) || changed;
  // Follow-ups are not user actions: their requests go through send_checked and leave acted_
  // alone.
  changed = carry_out(account_.follow_up(), false) || changed;

  span.end();
  trace::checkpoint("ui.response_applied");
  return changed;
}

// --- Response steps -------------------------------------------------------

bool Shell::apply_selected_version(const WorkerResponse& response) {
  trace::Span span("ui.personal.save_reply");
  // The review decides the outcome from the selected version and the result; only Closed goes on
  // to resume a launch or recheck updates.
  const PersonalReview::SaveAnswer answer =
      personal_.on_save_answer(*response.selected_version, response.result);
  switch (answer.outcome) {
    case PersonalReview::SaveOutcome::Ignored:
      return false;
    case PersonalReview::SaveOutcome::Failed:
    case PersonalReview::SaveOutcome::NotConfirmed:
      report(answer.error);
      return true;
    case PersonalReview::SaveOutcome::Confirmed:
      return true;
    case PersonalReview::SaveOutcome::Closed:
      clear_error();
      continue_after_save(*answer.save);
      return true;
  }
  return true;
}

bool Shell::apply_failure(const WorkerResponse& response) {
  const std::string& text = response.result.error();
  // The response counts as a start failure only when no status was ever held, it answers Nothing
  // and the service did not stop; start_failure_ then freezes the banner.
  if (response.answers == Answers::Nothing && !response.service_stopped && !status_) {
    // The worker's first answer is its failure to start: shown until quit.
    error_ = text;
    start_failure_ = text;
    return true;
  }
  // A failure tied to a session marks that launch failed and, when the session has a window, shows
  // the error there.
  if (response.session) {
    const std::string& session = *response.session;
    launches_.failed(session, text);
    if (launches_.has_window(session)) {
      host_.show_window_error(session, text);
      // No view will answer what the window has in flight.
      if (response.answers == Answers::Presentation) host_.forget_in_flight(session);
      if (response.answers == Answers::Stop) host_.stop_failed(session);
    }
  }
  report(text);
  // Every other failure reaches the banner, pauses launches and tells the account panel that its
  // request failed.
  launches_.pause();
  account_.request_failed();
  return true;
}

bool Shell::apply_reply(const WorkerResponse& response) {
  const json::Document& reply = *response.result;
  const json::Value& root = reply.root();
  switch (response.answers) {
    case Answers::Status:
      // A status reply that is not an object is ignored.
      return root.is_object() && apply_status(reply);
    case Answers::Transfer:
      if (const json::Value* transfer = root.object_member("transfer")) {
        return apply_transfer(*transfer);
      }
      return false;
    case Answers::Presentation:
      return apply_presentation(response);
    case Answers::Preview:
      return apply_received(reply);
    case Answers::InvitationStatus:
      if (const json::Value* status = root.object_member("invitation_status")) {
        return apply_invitation_status(*status);
      }
      return false;
    case Answers::PersonalVolumes:
      return apply_grants(reply);
    case Answers::Account:
    case Answers::DeviceRecovery:
      return apply_account(response);
    case Answers::SelectPersonalVolumes:
    case Answers::Stop:
    case Answers::Nothing:
    case Answers::Other:
      return false;
  }
  return false;
}

bool Shell::apply_presentation(const WorkerResponse& response) {
  const json::Value& root = response.result->root();
  // A reply with a `view` member is a presentation; otherwise it is either a frame answered
  // without a view or a start-run transfer.
  if (root.find("view") != nullptr) return apply_view(response, *response.result);
  // An animation frame answered without a view (nothing moved, or the
  // session closed): the window may ask for the next one.
  if (response.tick_session) host_.forget_in_flight(*response.tick_session);
  // A start-run answers with its transfer while the app is fetched.
  if (const json::Value* transfer = root.object_member("transfer"))
    return apply_transfer(*transfer);
  return false;
}

bool Shell::apply_view(const WorkerResponse& response, const json::Document& reply) {
  const json::Value& root = reply.root();
  PresentOptions options;
  // Each flag is set only when its member is the boolean true; a missing or non-boolean member
  // counts as false.
  options.activate = root.bool_member("activate_session") == true;
  options.input_response = root.bool_member("input_response") == true;
  options.runtime_restored = root.bool_member("runtime_restored") == true;
  options.revision = response.revision;
  options.target = response.target;
  json::Decoder decoder(reply);
  auto presentation = json::Codec<node::Presentation>::decode(decoder, root);
  // An undecodable view goes to the banner, and the session's in-flight request is forgotten so
  // its window may ask again.
  if (!presentation) {
    report(presentation.error().to_string());
    if (response.session) host_.forget_in_flight(*response.session);
    return true;
  }
  // The session named by the response wins over the one inside the view.
  const std::string session = response.session.value_or(presentation->session.id);
  present(*presentation, options, session);
  return true;
}

bool Shell::apply_transfer(const json::Value& transfer) {
  // An identical transfer changes nothing, so repeated progress answers cause no render.
  if (transfer_ && transfer_->root() == transfer) return false;
  transfer_ = copy_value(transfer);
  const std::string_view kind = transfer.string_member("kind").value_or("");
  const auto session = transfer.string_member("session");
  if (kind == "failed") {
    std::optional<std::string> build;
    const json::Value* update = transfer.object_member("update");
    // Only a failure whose update is a consent carries a build id, which goes to Launches together
    // with the failed session.
    if (update != nullptr && update->string_member("kind") == "consent") {
      if (auto id = update->string_member("build_id")) build = std::string(*id);
    }
    launches_.transfer_failed(session ? std::optional<std::string>(*session) : std::nullopt, build);
  } else if (kind == "paused") {
    launches_.pause();
    // A pause with no preview held sets invitation_paused_, which later keeps apply_status from
    // watching the preview again.
    if (!preview_) invitation_paused_ = true;
  } else if (kind == "complete" && session && launches_.completes_launch(*session)) {
    start_launch(std::string(*session), LaunchOrigin::Join);
  }
  return true;
}

bool Shell::apply_grants(const json::Document& reply) {
  std::optional<std::string> shown;
  // The review is told which session is shown, if any.
  if (presentation_) shown = presentation_->session.id;
  PersonalReview::Answer answer = personal_.on_answer(reply, shown);
  switch (answer.outcome) {
    case PersonalReview::Outcome::Ignored:
      return false;
    case PersonalReview::Outcome::Rejected:
      report(std::move(answer.error));
      return true;
    case PersonalReview::Outcome::Opened:
      clear_error();
      return true;
  }
  return false;
}

bool Shell::apply_status(const json::Document& reply) {
  const json::Value& root = reply.root();
  // An unchanged status is a no-op: no render and no icon refresh.
  if (status_ && status_->root() == root) return false;

  // Without a shown presentation, the status's first invitation becomes the preview; one that
  // fails to decode leaves the current preview as it was.
  if (!presentation_) {
    const json::Value* invitations = root.find("invitations");
    if (invitations != nullptr && !invitations->items().empty()) {
      json::Decoder decoder(reply);
      auto first = json::Codec<store::InvitationPreview>::decode(decoder, invitations->items()[0]);
      if (first) preview_ = std::move(*first);
    }
  }
  // A status carries this device's saved recovery request; it only matters
  // while the panel waits on an enrolled device.
  (void)account_.apply_status(root, preview_.has_value());
  // With a preview, the status's invitation_status is used only when it names the previewed
  // session and has a state; otherwise the preview is watched again unless it was paused.
  if (preview_) {
    const json::Value* status = root.find("invitation_status");
    const json::Value* state = status != nullptr ? status->find("state") : nullptr;
    if (status != nullptr && status->string_member("session") == preview_->session &&
        state != nullptr) {
      invitation_state_ = copy_value(*state);
    } else if (!invitation_paused_) {
      watch_preview();
    }
  }
  status_ = reply.clone();

  // Only the first status may prepare sign-in, and only when nothing has been previewed or done
  // yet.
  if (!first_status_applied_) {
    first_status_applied_ = true;
    // `enrolled` must be the boolean false; when the member is missing, sign-in is not prepared.
    if (root.bool_member("enrolled") == false && !preview_ && !acted_) {
      (void)send_checked(node::PrepareSignIn{});
    }
  }
  host_.refresh_session_icons();
  trace::mark("ui.status_applied");
  return true;
}

bool Shell::apply_received(const json::Document& reply) {
  json::Decoder decoder(reply);
  auto decoded = json::Codec<store::InvitationPreview>::decode(decoder, reply.root());
  if (!decoded) {
    // The invitation shown stays; the person learns why the new one is not.
    report(decoded.error().to_string());
    return true;
  }
  // A preview of a session this device already retains launches that session instead of replacing
  // the shown preview.
  if (decoded->retained) {
    start_launch(decoded->session, LaunchOrigin::Retained);
    return true;
  }
  // A new preview drops launches, the presentation, the old invitation state and the error, then
  // starts watching the new invitation.
  launches_.clear();
  preview_ = std::move(*decoded);
  watch_preview();
  presentation_.reset();
  invitation_state_.reset();
  clear_error();
  return true;
}

bool Shell::apply_invitation_status(const json::Value& status) {
  // Status for a session other than the previewed one is ignored.
  if (!preview_ || status.string_member("session") != preview_->session) return false;
  const json::Value* state = status.find("state");
  // A missing state is stored as Null, so invitation_kind() and invitation_message() then read
  // nothing.
  invitation_state_ = copy_value(state != nullptr ? *state : kNull);
  // Recomputed on each status, so a later state that is not paused clears the flag.
  invitation_paused_ = state != nullptr && state->string_member("kind") == "paused";
  if (invitation_paused_) launches_.pause();
  return true;
}

bool Shell::apply_account(const WorkerResponse& response) {
  // A display-name answer patches the held status, so status() carries the new name before the
  // next status arrives. An answer without `display_name` changes nothing and skips the account
  // step.
  if (response.account_operation == AccountOperation::SetDisplayName) {
    const json::Value* name = response.result->root().find("display_name");
    if (name == nullptr) return false;
    if (status_ && status_->root().is_object()) status_ = with_display_name(status_->root(), *name);
  }
  return carry_out(account_.apply_answer(response, account_facts()), false);
}

// Carries out the step's effects in a fixed order: clear the error, clear a field, set the
// clipboard, fetch status, send the device request, then the action. A user action goes through
// send_action, which marks acted_ and clears the error once the action is sent.
bool Shell::carry_out(AccountStep step, bool user_action) {
  if (step.clear_error) clear_error();
  if (step.cleared) host_.clear_form_field(*step.cleared);
  if (step.clipboard) host_.set_clipboard_text(*step.clipboard);
  if (step.fetch_status) (void)send(node::Status{});
  // A device request that the queue refuses is reported back to the account panel.
  if (step.device && !send(std::move(*step.device))) account_.device_refused();
  if (step.action) {
    if (user_action) {
      (void)send_action(std::move(*step.action));
    } else {
      (void)send_checked(std::move(*step.action));
    }
  }
  return step.changed;
}

// --- Operations -----------------------------------------------------------

void Shell::present(const node::Presentation& presentation, const PresentOptions& options,
                    const std::string& session) {
  trace::Span route("ui.window.route");
  std::optional<std::string> invitation;
  if (preview_) invitation = preview_->session;
  // Launches decides from the session, the activate flag and the previewed invitation whether a
  // window opens and whether the launch ended.
  const Launches::Presented presented = launches_.presented(session, options.activate, invitation);
  if (presented.window_opened) {
    trace::Span create("ui.window.create");
    host_.open_window(session);
  } else if (options.activate) {
    host_.raise_window(session);
  }

  // presentation_ keeps every field except the view; the view itself goes only to the host window.
  if (!presentation_ || !same_except_view(*presentation_, presentation)) {
    node::Presentation kept;
    kept.session = presentation.session;
    kept.logs = presentation.logs;
    kept.invitation = presentation.invitation;
    kept.availability = presentation.availability;
    kept.update = presentation.update;
    presentation_ = std::move(kept);
  }
  // A launch that ended with this presentation drops the preview.
  if (presented.launch_ended) preview_.reset();
  // The window records its own span and mark for applying it.
  host_.apply_presentation(session, presentation, options);
}

void Shell::start_launch(const std::string& session, LaunchOrigin origin) {
  // Launches is told whether the queue took the StartRun, so a refused start is recorded rather
  // than left as started.
  switch (launches_.start_launch(session, origin)) {
    case LaunchStep::Start:
      if (send(node::StartRun{session})) {
        launches_.started(session);
      } else {
        launches_.refused(session);
      }
      break;
    case LaunchStep::Raise:
      host_.raise_window(session);
      break;
    case LaunchStep::AlreadyOpening:
      break;
    case LaunchStep::Limit:
      report(std::string(kFourAppsText));
      break;
  }
  // A render is requested for every outcome, including AlreadyOpening.
  host_.request_render();
}

bool Shell::send(node::Request request) {
  // A refusal reaches the banner through the rejection channel.
  return requests_.send_revision(std::move(request)).has_value();
}

// acted_ is marked even when the request is dropped or refused; the error is cleared and a render
// asked for only when it was sent.
ActionOutcome Shell::send_action(node::Request request) {
  acted_ = true;
  const ActionOutcome outcome = send_checked(std::move(request));
  if (outcome == ActionOutcome::Sent) {
    clear_error();
    host_.request_render();
  }
  return outcome;
}

ActionOutcome Shell::send_checked(node::Request request) {
  // Form input is checked again before sending. An invalid email, an over-long or invalid display
  // name, or a malformed email code is dropped without being sent.
  if (const auto* code = std::get_if<node::RequestCode>(&request)) {
    if (!account_form::email(code->email)) return ActionOutcome::Dropped;
  } else if (const auto* name = std::get_if<node::SetDisplayName>(&request)) {
    // The length limit applies to the untrimmed name; validation applies to the trimmed name.
    if (name->name.size() > store::kMaxDisplayNameBytes ||
        !store::validate_display_name(account_form::trim(name->name))) {
      return ActionOutcome::Dropped;
    }
  } else if (const auto* sign_in = std::get_if<node::SignIn>(&request)) {
    if (!account_form::email_code(sign_in->code)) return ActionOutcome::Dropped;
  }
  const AccountOperation operation = account_operation_of(request);
  // Only one account operation may be pending; any other is dropped until that one is answered.
  if (operation != AccountOperation::None && account_.state().pending()) {
    return ActionOutcome::Dropped;
  }
  if (!send(std::move(request))) return ActionOutcome::Refused;
  // An operation is recorded as started only after the queue has taken it.
  if (operation != AccountOperation::None) {
    trace::mark("ui.recovery_action");
    account_.started(operation);
  }
  return ActionOutcome::Sent;
}

void Shell::report(std::string text) {
  // A failed start stays on screen, with its Quit button, until the person
  // quits: nothing that follows can help, and each would hide why.
  if (start_failure_) return;
  error_ = std::move(text);
}

// Frozen by a start failure, like report().
void Shell::clear_error() {
  if (start_failure_) return;
  error_.clear();
}

// Returns to the home view by closing side views and dropping the presentation and preview; this
// does nothing after a start failure.
void Shell::show_home() {
  if (start_failure_) return;
  close_side_views();
  presentation_.reset();
  preview_.reset();
  user_acted();
  host_.request_render();
}

// Opening the panel also fetches a fresh status, so the panel reads current account facts.
void Shell::open_account_panel() {
  if (start_failure_) return;
  account_.open();
  user_acted();
  (void)send(node::Status{});
  host_.request_render();
}

// Not blocked by a start failure, although any error it reports cannot replace the start error.
void Shell::select_session(const std::string& session) {
  close_side_views();
  preview_.reset();
  user_acted();
  start_launch(session, LaunchOrigin::SessionRow);
}

void Shell::close_side_views() {
  account_.close();
  personal_.close();
}

void Shell::window_gone(const std::string& session) {
  if (launches_.window_closed(session)) host_.request_render();
}

void Shell::set_form_text(FormField field, std::string text) {
  // form_texts_ is indexed by the field's enum value.
  std::string& held = form_texts_[static_cast<std::size_t>(field)];
  // An unchanged text asks for no render.
  if (held == text) return;
  held = std::move(text);
  host_.request_render();
}

void Shell::submit_form(FormField field, std::string text) {
  // The text is stored first so the field holds what was submitted; it is copied because it is
  // still needed below.
  set_form_text(field, text);
  switch (field) {
    case FormField::Email:
      // The email is trimmed before sending, while the code below is sent as typed.
      if (account_form::email(text)) {
        (void)send_action(node::RequestCode{std::string(account_form::trim(text))});
      }
      return;
    case FormField::EmailCode:
      if (account_form::email_code(text)) (void)send_action(node::SignIn{std::move(text)});
      return;
    case FormField::SessionLink:
      // A session link is sent for preview as typed, without a local check.
      user_acted();
      (void)send(node::PreviewInvitation{std::move(text)});
      host_.request_render();
      return;
    case FormField::DeviceCode:
    case FormField::RecoverySecret:
    case FormField::DisplayName:
      // Read by their buttons.
      return;
  }
}

// --- Buttons --------------------------------------------------------------

void Shell::begin_render() {
  // This must run before a render builds its buttons: click() then accepts only identifiers
  // recorded since.
  built_controls_.clear();
  buttons_.clear();
}

const HostButton& Shell::record(HostButton button) {
  // built_controls_ keeps every recorded identifier in order, duplicates included, while buttons_
  // keeps the last button for each identifier.
  built_controls_.push_back(button.id);
  std::string id = button.id;
  auto [it, inserted] = buttons_.insert_or_assign(std::move(id), std::move(button));
  (void)inserted;
  // The reference points into buttons_ and lasts until begin_render clears it.
  return it->second;
}

bool Shell::button_disabled(Command command) const {
  // A button is disabled to copy with no invitation, to preview with a blank link field, or to
  // save or cancel access while a save is in flight.
  switch (command) {
    case Command::CopyInvitation:
      return !presentation_ || presentation_->invitation.empty();
    case Command::PreviewLink:
      return account_form::trim(form_text(FormField::SessionLink)).empty();
    case Command::SaveAccess:
    case Command::CancelAccess:
      return personal_.saving();
    default:
      return false;
  }
}

const HostButton& Shell::button(Command command) {
  // Account commands are built by the panel from the current facts; the others come from the
  // command table.
  if (AccountPanel::owns(command)) return record(account_.button(command, account_facts()));
  const CommandEntry& entry = command_entry(command);
  HostButton built{command, std::string(entry.id), std::string(entry.label),
                   button_disabled(command)};
  if (command == Command::SaveAccess && personal_.saving()) built.label = "Saving access…";
  return record(std::move(built));
}

bool Shell::click(std::string_view id) {
  auto it = buttons_.find(id);
  // Unknown identifiers, for example ones from an older render, and disabled buttons are refused
  // without a render.
  if (it == buttons_.end() || it->second.disabled) return false;
  run(it->second.command);
  host_.request_render();
  return true;
}

void Shell::run(Command command) {
  // Account commands skip user_acted: they mark acted_ without clearing the error, and leave that
  // to the step's clear_error.
  if (AccountPanel::owns(command)) {
    acted_ = true;
    (void)carry_out(account_.run(command, account_facts()), true);
    return;
  }
  trace::Span span("ui.host.action");
  user_acted();
  switch (command) {
    case Command::QuitStartup:
      host_.quit();
      return;
    case Command::ResumeOpening:
      // The id is copied out of Launches before start_launch updates it.
      if (const auto& session = launches_.session()) {
        const std::string resumed = *session;
        start_launch(resumed, LaunchOrigin::Resume);
      }
      return;
    case Command::CancelOpening:
      // Launches is cancelled only once the cancel request has been queued.
      if (send(node::CancelTransfer{})) launches_.cancel();
      return;
    case Command::OpeningUpdateAccess:
      // The launch has shown no view yet, so the review is not tied to a
      // shown session; saving it resumes the launch instead.
      if (launches_.consent_build()) request_personal(*launches_.consent_build(), std::nullopt);
      return;
    case Command::ResumePreview:
      if (preview_) (void)send(node::ResumeInvitation{preview_->session});
      return;
    case Command::RetryInvitation:
      watch_preview();
      return;
    case Command::JoinPersonalVolumes:
      if (preview_ && preview_->received) {
        request_personal(preview_->received->session.resolved_build_id, std::nullopt);
      }
      return;
    case Command::JoinSession:
      // A join is sent only with a preview and no pending launch, and join_sent records it.
      if (preview_ && !launches_.pending() && send(node::StartJoin{preview_->session})) {
        launches_.join_sent();
      }
      return;
    case Command::PauseInvitation:
      if (preview_) (void)send(node::PauseInvitation{preview_->session});
      return;
    case Command::CopyInvitation:
      if (presentation_) host_.set_clipboard_text(presentation_->invitation);
      return;
    case Command::PersonalVolumes:
      if (presentation_) request_personal(presentation_->session.resolved_build_id, std::nullopt);
      return;
    case Command::UpdateConsent:
      // The consent review is tied to the shown session, so a save can recheck updates (see
      // continue_after_save).
      if (presentation_ && presentation_->update && presentation_->update->build_id()) {
        request_personal(*presentation_->update->build_id(), presentation_->session.id);
      }
      return;
    case Command::RetryUpdate:
      if (presentation_) (void)send(node::CheckUpdates{presentation_->session.id});
      return;
    case Command::OpenExample:
      (void)send(node::PreviewInvitation{std::string(kSharedTodo.link)});
      return;
    case Command::ExampleSource:
      host_.open_url(kSharedTodo.source);
      return;
    case Command::PreviewLink:
      submit_form(FormField::SessionLink, form_text(FormField::SessionLink));
      return;
    case Command::SaveAccess:
      save_personal();
      return;
    case Command::CancelAccess:
      cancel_personal();
      return;
    default:
      return;
  }
}

RecoveryPanel Shell::recovery_panel(PanelPlace place) {
  // Records the panel's buttons so that click() can find them; like button(), it belongs after
  // begin_render.
  RecoveryPanel panel = account_.build(place, account_facts());
  for (const PanelElement& element : panel.elements) {
    if (const auto* b = std::get_if<PanelButton>(&element)) (void)record(b->button);
  }
  return panel;
}

AccountFacts Shell::account_facts() {
  return AccountFacts{status(), enrolled(), preview_.has_value(), form_texts_};
}

// --- Personal volume access review ----------------------------------------

void Shell::request_personal(const std::string& build, std::optional<std::string> session) {
  // The review is opened for the build before the volumes request goes out.
  personal_.requested(build, std::move(session));
  (void)send(node::PersonalVolumes{build});
}

void Shell::toggle_personal(const store::Id& volume, Permission permission) {
  if (personal_.toggle(volume, permission)) host_.request_render();
}

void Shell::save_personal() {
  std::optional<node::SelectPersonalVolumes> request = personal_.save_request();
  // Nothing is marked as sent when there is nothing to save or the queue refuses the request.
  if (!request || !send(std::move(*request))) return;
  // The launching session, if any, is kept with the save so a closed review can resume that
  // launch.
  personal_.save_sent(launches_.session());
  clear_error();
}

void Shell::cancel_personal() {
  if (!personal_.cancel()) return;
  clear_error();
}

void Shell::continue_after_save(const PersonalSave& save) {
  // A save made for the launch still in progress resumes it. Otherwise, a save matching a consent
  // update on the shown session, for the same build, rechecks that session's updates.
  if (save.launching_session && launches_.session() == save.launching_session) {
    start_launch(*save.launching_session, LaunchOrigin::Consent);
    return;
  }
  if (!presentation_ || !save.requested_session ||
      presentation_->session.id != *save.requested_session || !presentation_->update) {
    return;
  }
  const node::UpdateNotice& update = *presentation_->update;
  if (update.kind() == std::optional<std::string>("consent") &&
      update.build_id() == std::optional<std::string>(save.build)) {
    (void)send(node::CheckUpdates{presentation_->session.id});
  }
}

void Shell::watch_preview() {
  if (preview_) (void)send(node::WatchInvitation{preview_->session});
}

void Shell::user_acted() {
  acted_ = true;
  clear_error();
}

// --- State ----------------------------------------------------------------

const json::Value& Shell::status() const {
  return status_ ? status_->root() : kNull;
}

bool Shell::enrolled() const {
  // Only the boolean true counts as enrolled; Null before the first status reads as not enrolled.
  return status().bool_member("enrolled") == true;
}

bool Shell::recovery_ready() const {
  const AccountState& account = account_.state();
  // Ready only when the account holds a recovery status whose `kind` is "ready".
  return account.recovery_status &&
         account.recovery_status->root().string_member("kind") == "ready";
}

const json::Value& Shell::invitation_state() const {
  return invitation_state_ ? invitation_state_->root() : kNull;
}

std::optional<std::string_view> Shell::invitation_kind() const {
  return invitation_state().string_member("kind");
}

std::optional<std::string_view> Shell::invitation_message() const {
  return invitation_state().string_member("message");
}

const json::Value& Shell::transfer() const {
  return transfer_ ? transfer_->root() : kNull;
}

bool Shell::session_retained(std::string_view session) const {
  // A session is retained when the held status lists its id; before any status, none is.
  if (!status_) return false;
  const json::Value* sessions = status_->root().find("sessions");
  if (sessions == nullptr) return false;
  for (const json::Value& entry : sessions->items()) {
    if (entry.string_member("id") == session) return true;
  }
  return false;
}

}  // namespace tovanel::desktop
