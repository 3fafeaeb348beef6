#include "desktop/shell/shell.h"

#include <algorithm>
#include <utility>

#include "desktop/shell/account_form.h"
#include "desktop/shell/device_recovery.h"
#include "json/codec.h"
#include "json/writer.h"
#include "store/account/record.h"
#include "store/invitation.h"
#include "trace/src/trace.h"

namespace tovanel::desktop {

namespace {

const json::Value kNull;

// An independent document holding a copy of `value`.
json::Document copy_value(const json::Value& value) {
  // The text was written by our own writer from a parsed value, so it
  // always reads back.
  return std::move(*json::Document::parse(json::encode(value)));
}

std::string_view text_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v != nullptr ? v->string() : std::string_view();
}

bool is_text_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v != nullptr && v->is_string();
}

// A member that is the JSON value `true` (absent and other values: false).
bool true_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v != nullptr && v->is_bool() && v->boolean();
}

bool false_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v != nullptr && v->is_bool() && !v->boolean();
}

// The session identifier a link names, when it parses.
std::optional<std::string> session_of_link(std::string_view link) {
  auto code = store::parse_session_link(link);
  if (!code) return std::nullopt;
  auto keys = store::SessionKeys::derive(*code);
  if (!keys) return std::nullopt;
  return keys->session_id();
}

// `status` with `display_name` written into its `account_profile` (which
// is created when missing).
json::Document with_display_name(const json::Value& status, const json::Value& name) {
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
    if (!name_seen) {
      w.key("display_name");
      w.value(name);
    }
    w.end_object();
  }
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

bool same_except_view(const node::Presentation& a, const node::Presentation& b) {
  return a.session == b.session && a.logs == b.logs && a.invitation == b.invitation &&
         a.availability == b.availability && a.update == b.update;
}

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

AccountOperation operation_of(InputRequest input) {
  switch (input) {
    case InputRequest::RequestCode:
      return AccountOperation::RequestCode;
    case InputRequest::SignIn:
      return AccountOperation::SignIn;
    case InputRequest::RecoverCredentials:
      return AccountOperation::RecoverCredentials;
  }
  return AccountOperation::None;
}

}  // namespace

Shell::Shell(worker_queue::RequestSender requests, ShellChannels channels, ShellHost& host)
    : requests_(std::move(requests)), channels_(std::move(channels)), host_(host) {
  // A refusal reaches the banner through the rejection channel.
  (void)requests_.send_revision(node::Status{});
}

// --- Listening ------------------------------------------------------------

int Shell::wake_descriptor(Inbox inbox) const {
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

Taken Shell::take_one(Inbox inbox) {
  switch (inbox) {
    case Inbox::Links:
      return take_from(channels_.links,
                       [this](SessionLinkEntry entry) { return on_link(std::move(entry)); });
    case Inbox::Rejections:
      return take_from(channels_.rejections,
                       [this](std::string_view text) { return on_rejection(text); });
    case Inbox::Responses:
      return take_from(channels_.responses,
                       [this](WorkerResponse response) { return on_response(std::move(response)); });
  }
  return Taken::Nothing;
}

bool Shell::on_link(SessionLinkEntry entry) {
  if (entry.kind == LinkEntryKind::Error) {
    error_ = std::move(entry.text);
    return true;
  }
  acted_ = true;
  if (auto session = session_of_link(entry.text); session && session_retained(*session)) {
    start_retained(*session);
    return true;
  }
  if (auto sent = requests_.send_revision(node::PreviewInvitation{std::move(entry.text)}); !sent) {
    error_ = std::string(sent.error());
  }
  return true;
}

bool Shell::on_rejection(std::string_view text) {
  error_ = std::string(text);
  return true;
}

bool Shell::on_response(WorkerResponse response) {
  bool changed = false;
  const AccountOperation operation = response.account_operation;
  if (response.selected_version) {
    apply_selected_version(response);
    if (operation != AccountOperation::None && operation == account_.pending_operation) {
      account_.pending_operation = AccountOperation::None;
    }
    response.delivery.end();
    return true;
  }

  if (operation != AccountOperation::None && operation == account_.pending_operation) {
    account_.pending_operation = AccountOperation::None;
    changed = true;
  }
  response.delivery.end();

  if (operation == AccountOperation::PrepareSignIn) {
    return apply_sign_in_availability(response) || changed;
  }

  trace::Span span("ui.apply_response");
  trace::mark_related("ui.input.response", response.trace);

  if (response.service_stopped) {
    const bool failed = !response.result.has_value();
    for (const std::string& session : windows_) {
      host_.prepare_recovery(session, failed);
      if (failed) host_.show_window_error(session, response.result.error());
    }
    changed = true;
  }

  if (response.session_closed && response.session) {
    auto it = std::find(windows_.begin(), windows_.end(), *response.session);
    if (it != windows_.end()) {
      windows_.erase(it);
      host_.close_window(*response.session);
      changed = true;
    }
  }

  if (!response.result) {
    changed = apply_error(response, response.result.error()) || changed;
  } else {
    changed = apply_reply(response, *response.result) || changed;
  }

  changed = recovery_follow_up() || changed;

  span.end();
  trace::checkpoint("ui.response_applied");
  return changed;
}

// --- Response steps -------------------------------------------------------

bool Shell::apply_selected_version(const WorkerResponse& response) {
  trace::Span span("ui.personal.save_reply");
  const PersonalReview::SaveAnswer answer =
      personal_.on_save_answer(*response.selected_version, response.result);
  switch (answer.outcome) {
    case PersonalReview::SaveOutcome::Ignored:
      return false;
    case PersonalReview::SaveOutcome::Failed:
    case PersonalReview::SaveOutcome::NotConfirmed:
      error_ = answer.error;
      return true;
    case PersonalReview::SaveOutcome::Confirmed:
      return true;
    case PersonalReview::SaveOutcome::Closed:
      error_.clear();
      continue_after_save(*answer.save);
      return true;
  }
  return true;
}

bool Shell::apply_sign_in_availability(const WorkerResponse& response) {
  const bool open = !acted_ && status_ && false_member(status_->root(), "enrolled") &&
                    !preview_ && !presentation_ && !personal_.is_open() &&
                    !launch_session_ && !account_.recovery_open &&
                    account_.device_mode == DeviceMode::None && response.result.has_value() &&
                    true_member(response.result->root(), "sign_in_available");
  if (open) {
    account_.recovery_open = true;
    trace::mark("ui.sign_in.present");
  }
  // Whatever the answer, it never opens the panel again.
  acted_ = true;
  return open;
}

bool Shell::apply_error(const WorkerResponse& response, const std::string& text) {
  if (response.session) {
    remove_opening(*response.session);
    if (has_window(*response.session)) host_.show_window_error(*response.session, text);
  }
  error_ = text;
  launch_pending_ = false;
  account_.device_busy = false;
  return true;
}

bool Shell::apply_reply(const WorkerResponse& response, const json::Document& reply) {
  const json::Value& root = reply.root();
  if (!root.is_object()) return false;
  if (root.find("view") != nullptr) return apply_view(response, reply);
  if (const json::Value* transfer = root.find("transfer");
      transfer != nullptr && root.find("sessions") == nullptr) {
    return apply_transfer(*transfer);
  }
  if (root.find("grants") != nullptr) return apply_grants(reply);
  if (root.find("sessions") != nullptr) return apply_status(reply);
  if (root.find("received") != nullptr) return apply_received(reply);
  if (const json::Value* status = root.find("invitation_status")) {
    return apply_invitation_status(*status);
  }
  return apply_account_answer(reply);
}

bool Shell::apply_view(const WorkerResponse& response, const json::Document& reply) {
  const json::Value& root = reply.root();
  PresentOptions options;
  options.activate = true_member(root, "activate_session");
  options.input_response = true_member(root, "input_response");
  options.runtime_restored = true_member(root, "runtime_restored");
  options.revision = response.revision;
  options.target = response.target;
  json::Decoder decoder(reply);
  auto presentation = json::Codec<node::Presentation>::decode(decoder, root);
  if (!presentation) {
    error_ = presentation.error().to_string();
    return true;
  }
  const std::string session = response.session.value_or(presentation->session.id);
  present(*presentation, options, session);
  return true;
}

bool Shell::apply_transfer(const json::Value& transfer) {
  if (transfer_ && transfer_->root() == transfer) return false;
  transfer_ = copy_value(transfer);
  const std::string_view kind = text_member(transfer, "kind");
  if (kind == "failed") {
    launch_pending_ = false;
    const json::Value* update = transfer.find("update");
    if (update != nullptr && text_member(*update, "kind") == "consent") {
      if (is_text_member(transfer, "session")) {
        launch_session_ = std::string(text_member(transfer, "session"));
      }
      if (is_text_member(*update, "build_id")) {
        consent_build_ = std::string(text_member(*update, "build_id"));
      }
    }
  } else if (kind == "paused") {
    launch_pending_ = false;
    if (!preview_) invitation_paused_ = true;
  } else if (kind == "complete" && is_text_member(transfer, "session")) {
    const std::string session(text_member(transfer, "session"));
    if (launch_pending_ && (!launch_session_ || *launch_session_ == session)) {
      add_opening(session);
      launch_session_ = session;
      if (auto sent = requests_.send_revision(node::StartRun{session}); !sent) {
        launch_refused(session);
        error_ = std::string(sent.error());
      }
    }
  }
  return true;
}

bool Shell::apply_grants(const json::Document& reply) {
  std::optional<std::string> shown;
  if (presentation_) shown = presentation_->session.id;
  PersonalReview::Answer answer = personal_.on_answer(reply, shown);
  switch (answer.outcome) {
    case PersonalReview::Outcome::Ignored:
      return false;
    case PersonalReview::Outcome::Rejected:
      error_ = std::move(answer.error);
      return true;
    case PersonalReview::Outcome::Opened:
      error_.clear();
      return true;
  }
  return false;
}

bool Shell::apply_status(const json::Document& reply) {
  const json::Value& root = reply.root();
  if (status_ && status_->root() == root) return false;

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
  if (account_.device_mode == DeviceMode::UseEnrolledDevice) {
    if (const json::Value* record = root.find("device_recovery")) apply_device_state(*record);
  }
  if (preview_) {
    const json::Value* status = root.find("invitation_status");
    const json::Value* state = status != nullptr ? status->find("state") : nullptr;
    if (status != nullptr && text_member(*status, "session") == preview_->session &&
        is_text_member(*status, "session") && state != nullptr) {
      invitation_state_ = copy_value(*state);
    } else if (!invitation_paused_) {
      watch_preview();
    }
  }
  status_ = reply.clone();

  if (!first_status_applied_) {
    first_status_applied_ = true;
    if (false_member(root, "enrolled") && !preview_ && !acted_) {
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
  if (decoded && decoded->retained) {
    start_retained(decoded->session);
    return true;
  }
  launch_session_.reset();
  consent_build_.reset();
  launch_pending_ = false;
  if (decoded) {
    preview_ = std::move(*decoded);
    watch_preview();
  } else {
    preview_.reset();
  }
  presentation_.reset();
  invitation_state_.reset();
  error_.clear();
  return true;
}

bool Shell::apply_invitation_status(const json::Value& status) {
  if (!preview_ || !is_text_member(status, "session") ||
      text_member(status, "session") != preview_->session) {
    return false;
  }
  const json::Value* state = status.find("state");
  invitation_state_ = copy_value(state != nullptr ? *state : kNull);
  invitation_paused_ = state != nullptr && text_member(*state, "kind") == "paused";
  if (invitation_paused_) launch_pending_ = false;
  return true;
}

bool Shell::apply_account_answer(const json::Document& reply) {
  const json::Value& root = reply.root();
  if (const json::Value* record = root.find("device_recovery")) {
    account_.device_busy = false;
    error_.clear();
    const std::string_view action = text_member(root, "device_action");
    if (action == "inspect") {
      account_.inspected_code.reset();
      if (is_text_member(root, "inspected_code")) {
        account_.inspected_code = std::string(text_member(root, "inspected_code"));
      }
    }
    apply_device_state(*record);
    if (action == "cancel") account_.device_code.clear();
    return true;
  }
  if (root.find("pending_save") != nullptr) {
    if (text_member(root, "kind") != "setup") {
      account_.secret.reset();
      account_.recovery_prepared = false;
    }
    account_.recovery_status = reply.clone();
    error_.clear();
    return true;
  }
  if (const json::Value* secret = root.find("secret")) {
    account_.secret = std::string(secret->string());
    error_.clear();
    return true;
  }
  if (root.find("kind") != nullptr) {
    invitation_state_ = reply.clone();
    return true;
  }
  if (true_member(root, "signed_in")) {
    error_.clear();
    (void)requests_.send_revision(node::Status{});
    return true;
  }
  if (const json::Value* name = root.find("display_name")) {
    if (status_ && status_->root().is_object()) {
      status_ = with_display_name(status_->root(), *name);
    }
    account_.editing_display_name = false;
    error_.clear();
    return true;
  }
  if (true_member(root, "code_sent")) {
    account_.code_sent = true;
    form_texts_[static_cast<std::size_t>(FormField::EmailCode)].clear();
    host_.clear_form_field(FormField::EmailCode);
    error_.clear();
    return true;
  }
  return false;
}

bool Shell::apply_device_state(const json::Value& record) {
  if (record.is_null()) return false;
  if (account_.device_recovery && account_.device_recovery->root() == record) return false;
  if (is_text_member(record, "code")) account_.device_code = std::string(text_member(record, "code"));
  if (text_member(record, "kind") == "ready") {
    account_.recovery_status = copy_value(record);
    account_.device_mode = DeviceMode::None;
    account_.device_code.clear();
    account_.recovery_open = !preview_.has_value();
  }
  account_.device_recovery = copy_value(record);
  return true;
}

bool Shell::recovery_follow_up() {
  if (!account_.recovery_status ||
      text_member(account_.recovery_status->root(), "kind") != "setup" || account_.pending() ||
      account_.secret || account_.recovery_prepared) {
    return false;
  }
  account_.recovery_prepared = true;
  (void)send_checked(node::PrepareRecovery{});
  return true;
}

// --- Operations -----------------------------------------------------------

void Shell::present(const node::Presentation& presentation, const PresentOptions& options,
                    const std::string& session) {
  trace::Span route("ui.window.route");
  if (options.activate) remove_opening(session);

  if (!has_window(session)) {
    trace::Span create("ui.window.create");
    windows_.push_back(session);
    host_.open_window(session);
  } else if (options.activate) {
    host_.raise_window(session);
  }

  if (!presentation_ || !same_except_view(*presentation_, presentation)) {
    node::Presentation kept;
    kept.session = presentation.session;
    kept.logs = presentation.logs;
    kept.invitation = presentation.invitation;
    kept.availability = presentation.availability;
    kept.update = presentation.update;
    presentation_ = std::move(kept);
  }
  if (!launch_session_ || *launch_session_ == session) {
    preview_.reset();
    launch_pending_ = false;
    launch_session_.reset();
    consent_build_.reset();
  }

  {
    trace::Span apply("ui.window.apply_presentation");
    host_.apply_presentation(session, presentation, options);
  }
  trace::mark("ui.presentation_applied");
}

node::Request Shell::open_retained(const std::string& session) {
  add_opening(session);
  launch_session_ = session;
  launch_pending_ = true;
  return node::StartRun{session};
}

void Shell::launch_refused(const std::string& session) {
  // Nothing was admitted for the session, so it is not opening: leaving it
  // there would hold one of the four places until the app quits.
  remove_opening(session);
  if (launch_session_ == session) {
    launch_session_.reset();
    launch_pending_ = false;
  }
}

void Shell::start_retained(const std::string& session) {
  if (auto sent = requests_.send_revision(open_retained(session)); !sent) {
    launch_refused(session);
    error_ = std::string(sent.error());
  }
}

OpenOutcome Shell::open_session(const std::string& session) {
  if (is_opening(session)) return OpenOutcome::AlreadyOpening;
  // An app that already has a window takes no new place: opening it again
  // only brings it forward.
  if (!has_window(session)) {
    std::size_t apps = windows_.size();
    for (const std::string& s : opening_) {
      if (!has_window(s)) ++apps;
    }
    if (apps >= kMaxOpenApps) {
      error_ = std::string(kFourAppsText);
      launch_pending_ = false;
      host_.request_render();
      return OpenOutcome::Limit;
    }
  }
  if (!requests_.send_revision(node::StartRun{session})) return OpenOutcome::Refused;
  add_opening(session);
  user_acted();
  host_.request_render();
  return OpenOutcome::Queued;
}

ActionOutcome Shell::send_action(node::Request request) {
  acted_ = true;
  const ActionOutcome outcome = send_checked(std::move(request));
  if (outcome == ActionOutcome::Sent) {
    error_.clear();
    host_.request_render();
  }
  return outcome;
}

ActionOutcome Shell::send_checked(node::Request request) {
  if (const auto* code = std::get_if<node::RequestCode>(&request)) {
    if (!account_form::email(code->email)) return ActionOutcome::Dropped;
  } else if (const auto* name = std::get_if<node::SetDisplayName>(&request)) {
    if (name->name.size() > store::kMaxDisplayNameBytes ||
        !store::validate_display_name(account_form::trim(name->name))) {
      return ActionOutcome::Dropped;
    }
  } else if (const auto* sign_in = std::get_if<node::SignIn>(&request)) {
    if (!account_form::email_code(sign_in->code)) return ActionOutcome::Dropped;
  }
  const AccountOperation operation = account_operation_of(request);
  if (operation != AccountOperation::None && account_.pending()) return ActionOutcome::Dropped;

  if (!requests_.send_revision(std::move(request))) return ActionOutcome::Refused;
  if (operation != AccountOperation::None) {
    trace::mark("ui.recovery_action");
    account_.pending_operation = operation;
  }
  return ActionOutcome::Sent;
}

void Shell::show_home() {
  close_side_views();
  presentation_.reset();
  preview_.reset();
  user_acted();
  host_.request_render();
}

void Shell::open_account_panel() {
  account_.recovery_open = true;
  account_.device_mode = DeviceMode::None;
  user_acted();
  (void)requests_.send_revision(node::Status{});
  host_.request_render();
}

void Shell::select_session(const std::string& session) {
  close_side_views();
  launch_session_ = session;
  launch_pending_ = true;
  consent_build_.reset();
  preview_.reset();
  user_acted();
  if (has_window(session)) {
    host_.raise_window(session);
    launch_session_.reset();
    launch_pending_ = false;
  } else {
    (void)open_session(session);
  }
  host_.request_render();
}

void Shell::close_side_views() {
  account_.recovery_open = false;
  account_.device_mode = DeviceMode::None;
  personal_.close();
}

void Shell::window_gone(const std::string& session) {
  auto it = std::find(windows_.begin(), windows_.end(), session);
  if (it == windows_.end()) return;
  windows_.erase(it);
  host_.request_render();
}

void Shell::set_form_text(FormField field, std::string text) {
  std::string& held = form_texts_[static_cast<std::size_t>(field)];
  if (held == text) return;
  held = std::move(text);
  host_.request_render();
}

void Shell::submit_form(FormField field, std::string text) {
  set_form_text(field, text);
  switch (field) {
    case FormField::Email:
      if (account_form::email(text)) {
        (void)send_action(node::RequestCode{std::string(account_form::trim(text))});
      }
      return;
    case FormField::EmailCode:
      if (account_form::email_code(text)) (void)send_action(node::SignIn{std::move(text)});
      return;
    case FormField::SessionLink:
      user_acted();
      (void)requests_.send_revision(node::PreviewInvitation{std::move(text)});
      host_.request_render();
      return;
    case FormField::DeviceCode:
    case FormField::RecoverySecret:
    case FormField::DisplayName:
      // Read by their buttons.
      return;
  }
}

// --- Control builders -----------------------------------------------------

void Shell::begin_render() {
  built_controls_.clear();
  buttons_.clear();
}

const HostButton& Shell::host_button(std::string_view id, std::string_view label, bool disabled,
                                     HostClick click) {
  built_controls_.emplace_back(id);
  auto [it, inserted] = buttons_.insert_or_assign(
      std::string(id), HostButton{std::string(id), std::string(label), disabled, std::move(click)});
  (void)inserted;
  return it->second;
}

const HostButton& Shell::action(std::string_view id, std::string_view label,
                                node::Request request) {
  const bool disabled =
      account_operation_of(request) != AccountOperation::None && account_.pending();
  return host_button(id, label, disabled, ClickAction{std::move(request)});
}

const HostButton& Shell::input_action(std::string_view id, std::string_view label,
                                      InputRequest input) {
  const AccountOperation operation = operation_of(input);
  bool disabled = account_.pending();
  std::string_view shown = label;
  if (account_.pending_operation == operation) shown = progress_text(operation);
  if (input == InputRequest::RequestCode && !account_form::email(form_text(FormField::Email))) {
    disabled = true;
  }
  if (input == InputRequest::SignIn && !account_form::email_code(form_text(FormField::EmailCode))) {
    disabled = true;
  }
  return host_button(id, shown, disabled, ClickInput{input});
}

const HostButton& Shell::device_action(std::string_view id, std::string_view label,
                                       node::Request request) {
  const bool cancel = std::holds_alternative<node::CancelDeviceRecovery>(request);
  return host_button(id, label, account_.device_busy && !cancel, ClickDevice{std::move(request)});
}

const HostButton& Shell::host_callback(HostCallback callback) {
  const HostCallbackEntry& entry = host_callback_entry(callback);
  bool disabled = false;
  if (callback == HostCallback::RequestEnrolledDevice) disabled = account_.device_busy;
  if (callback == HostCallback::ApproveDeviceRecovery) {
    // Only the code that was inspected can be approved: editing it after
    // the inspection disables approval until a new one.
    disabled = account_.device_busy ||
               !inspected_device_matches(account_.inspected_code, form_text(FormField::DeviceCode));
  }
  return host_button(entry.id, entry.label, disabled, ClickCallback{callback});
}

bool Shell::click(std::string_view id) {
  auto it = buttons_.find(id);
  if (it == buttons_.end() || it->second.disabled) return false;
  // A copy: the handler may build buttons again.
  HostClick click = it->second.click;
  std::visit(
      [this]<class C>(C& c) {
        if constexpr (std::is_same_v<C, ClickAction>) {
          (void)send_action(node::clone(c.request));
        } else if constexpr (std::is_same_v<C, ClickInput>) {
          run_input(c.input);
        } else if constexpr (std::is_same_v<C, ClickDevice>) {
          run_device(c.request);
        } else if constexpr (std::is_same_v<C, ClickCallback>) {
          run_callback(c.callback);
        } else if constexpr (std::is_same_v<C, ClickAccount>) {
          run_account_control(c.control);
        } else {
          if (c.run) c.run();
        }
      },
      click);
  host_.request_render();
  return true;
}

void Shell::run_input(InputRequest input) {
  switch (input) {
    case InputRequest::RequestCode:
      (void)send_action(
          node::RequestCode{std::string(account_form::trim(form_text(FormField::Email)))});
      return;
    case InputRequest::SignIn:
      (void)send_action(
          node::SignIn{std::string(account_form::trim(form_text(FormField::EmailCode)))});
      return;
    case InputRequest::RecoverCredentials:
      (void)send_action(node::RecoverCredentials{
          std::string(account_form::trim(form_text(FormField::RecoverySecret)))});
      return;
  }
}

void Shell::run_device(const node::Request& request) {
  const bool cancel = std::holds_alternative<node::CancelDeviceRecovery>(request);
  if (account_.device_busy && !cancel) return;
  user_acted();
  account_.device_busy = true;
  // No answer comes for a refused request, so it must not leave the
  // section waiting.
  if (!requests_.send_revision(node::clone(request))) account_.device_busy = false;
}

void Shell::run_callback(HostCallback callback) {
  trace::Span span("ui.host.action");
  user_acted();
  switch (callback) {
    case HostCallback::JoinSession:
      if (preview_ && !launch_pending_ &&
          requests_.send_revision(node::StartJoin{preview_->session})) {
        launch_pending_ = true;
      }
      return;
    case HostCallback::PauseInvitation:
      if (preview_) (void)requests_.send_revision(node::PauseInvitation{preview_->session});
      return;
    case HostCallback::ResumePreview:
      if (preview_) (void)requests_.send_revision(node::ResumeInvitation{preview_->session});
      return;
    case HostCallback::UpdateConsent:
      if (presentation_ && presentation_->update && presentation_->update->build_id()) {
        request_personal(*presentation_->update->build_id(), presentation_->session.id);
      }
      return;
    case HostCallback::OpeningUpdateAccess:
      // The launch has shown no view yet, so the review is not tied to a
      // shown session; saving it resumes the launch instead.
      if (consent_build_) request_personal(*consent_build_, std::nullopt);
      return;
    case HostCallback::JoinPersonalVolumes:
      if (preview_ && preview_->received) {
        request_personal(preview_->received->session.resolved_build_id, std::nullopt);
      }
      return;
    case HostCallback::PersonalVolumes:
      if (presentation_) request_personal(presentation_->session.resolved_build_id, std::nullopt);
      return;
    case HostCallback::DeferRecovery:
      account_.recovery_deferred = true;
      account_.recovery_open = false;
      return;
    case HostCallback::RecoveryReturnInvitation:
      account_.recovery_open = false;
      return;
    case HostCallback::OpenDeviceApproval:
      account_.device_mode = DeviceMode::ApproveDevice;
      account_.device_recovery.reset();
      account_.inspected_code.reset();
      account_.device_busy = false;
      return;
    case HostCallback::RequestEnrolledDevice:
      if (account_.device_busy) return;
      account_.recovery_open = true;
      account_.device_mode = DeviceMode::UseEnrolledDevice;
      account_.device_recovery.reset();
      account_.device_code.clear();
      account_.device_busy = true;
      if (!requests_.send_revision(node::BeginDeviceRecovery{local_device_name()})) {
        account_.device_busy = false;
      }
      return;
    case HostCallback::ApproveDeviceRecovery:
      if (account_.device_busy || !account_.inspected_code || account_.inspected_code->empty()) {
        return;
      }
      account_.device_busy = true;
      if (!requests_.send_revision(node::ApproveDeviceRecovery{*account_.inspected_code})) {
        account_.device_busy = false;
      }
      return;
  }
}

void Shell::request_personal(const std::string& build, std::optional<std::string> session) {
  personal_.requested(build, std::move(session));
  if (auto sent = requests_.send_revision(node::PersonalVolumes{build}); !sent) {
    error_ = std::string(sent.error());
  }
}

// --- Personal volume access review --------------------------------------------

const HostButton& Shell::save_access_button() {
  const bool saving = personal_.saving();
  return host_button("save-volume-access", saving ? "Saving access…" : "Save access", saving,
                     ClickRun{[this] { save_personal(); }});
}

const HostButton& Shell::cancel_access_button() {
  return host_button("cancel-volume-access", "Cancel", personal_.saving(),
                     ClickRun{[this] { cancel_personal(); }});
}

void Shell::toggle_personal(const store::Id& volume, Permission permission) {
  if (personal_.toggle(volume, permission)) host_.request_render();
}

void Shell::save_personal() {
  acted_ = true;
  std::optional<node::SelectPersonalVolumes> request = personal_.save_request();
  if (!request) return;
  if (auto sent = requests_.send_revision(std::move(*request)); !sent) {
    error_ = std::string(sent.error());
    host_.request_render();
    return;
  }
  personal_.save_sent(launch_session_);
  error_.clear();
  host_.request_render();
}

void Shell::cancel_personal() {
  acted_ = true;
  if (!personal_.cancel()) return;
  error_.clear();
  host_.request_render();
}

void Shell::continue_after_save(const PersonalSave& save) {
  if (save.launching_session && launch_session_ == save.launching_session) {
    const std::string session = *save.launching_session;
    if (auto sent = requests_.send_revision(node::StartRun{session}); !sent) {
      error_ = std::string(sent.error());
      launch_pending_ = false;
      return;
    }
    add_opening(session);
    launch_pending_ = true;
    return;
  }
  if (!presentation_ || !save.requested_session ||
      presentation_->session.id != *save.requested_session || !presentation_->update) {
    return;
  }
  const node::UpdateNotice& update = *presentation_->update;
  if (update.kind() == std::optional<std::string>("consent") &&
      update.build_id() == std::optional<std::string>(save.build)) {
    if (auto sent = requests_.send_revision(node::CheckUpdates{presentation_->session.id}); !sent) {
      error_ = std::string(sent.error());
    }
  }
}

void Shell::watch_preview() {
  if (preview_) (void)requests_.send_revision(node::WatchInvitation{preview_->session});
}

void Shell::user_acted() {
  acted_ = true;
  error_.clear();
}

// --- State helpers --------------------------------------------------------

const json::Value& Shell::status() const { return status_ ? status_->root() : kNull; }

const json::Value& Shell::invitation_state() const {
  return invitation_state_ ? invitation_state_->root() : kNull;
}

const json::Value& Shell::transfer() const { return transfer_ ? transfer_->root() : kNull; }

bool Shell::has_window(std::string_view session) const {
  return std::find(windows_.begin(), windows_.end(), session) != windows_.end();
}

bool Shell::is_opening(std::string_view session) const {
  return std::find(opening_.begin(), opening_.end(), session) != opening_.end();
}

void Shell::add_opening(const std::string& session) {
  if (!is_opening(session)) opening_.push_back(session);
}

void Shell::remove_opening(std::string_view session) {
  auto it = std::find(opening_.begin(), opening_.end(), session);
  if (it != opening_.end()) opening_.erase(it);
}

bool Shell::session_retained(std::string_view session) const {
  if (!status_) return false;
  const json::Value* sessions = status_->root().find("sessions");
  if (sessions == nullptr) return false;
  for (const json::Value& entry : sessions->items()) {
    if (is_text_member(entry, "id") && text_member(entry, "id") == session) return true;
  }
  return false;
}

}  // namespace tovanel::desktop
