/*
 * Drives the account panel as a small state machine over AccountState. Commands go through run,
 * which changes state and returns an AccountStep naming what the Shell sends. The Shell then calls
 * started once the request is admitted, answered and apply_answer when the response comes, and
 * follow_up after that. Status records reach apply_status, and device requests mark device_busy
 * through device_request until an answer, request_failed or device_refused clears it. build picks
 * one of four sections from enrolled and device_mode, and button derives each button's disabled
 * flag and label from the state and the form texts. AccountFacts is passed by value but holds
 * references, so writes to facts.forms land in the Shell's texts.
 */
#include "desktop/shell/account_panel.h"

#include <utility>

#include "desktop/shell/account_form.h"
#include "desktop/shell/device_recovery.h"
#include "json/codec.h"
#include "json/writer.h"
#include "store/account/record.h"
#include "trace/src/trace.h"

namespace tovanel::desktop {

namespace {

// Stands for a record not received yet.
const json::Value kNoRecord;

// Gives a value that lives inside a response document an owned Document of its own, so a stored
// device record or recovery status outlives the response it came from.
json::Document copy_value(const json::Value& value) {
  // Our own writer's text of a parsed value always reads back.
  return std::move(*json::Document::parse(json::encode(value)));
}

// A text member that is present and not empty.
std::optional<std::string_view> given_text(const json::Value& object, std::string_view key) {
  // An empty string counts as absent, so a caller's value_or fallback also covers a record whose
  // member is "".
  auto text = object.string_member(key);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// Elements are appended, so the order of add_line, add_editor and add_button calls in a section
// builder is the order on screen.
void add_line(RecoveryPanel& panel, PanelText block, std::string text) {
  panel.elements.emplace_back(PanelLine{block, std::move(text)});
}

void add_editor(RecoveryPanel& panel, FormField field, bool read_only = false) {
  panel.elements.emplace_back(PanelEditor{field, read_only});
}

constexpr std::string_view kReturnLater =
    "You can return to this request later. It expires after ten minutes.";

// A display name the send operation accepts: at most 256 bytes and, trimmed,
// a valid name.
bool display_name_valid(std::string_view text) {
  // The length is checked before trimming: a 250-byte name with 10 surrounding spaces is 260 bytes
  // and is refused, though the trimmed name would fit.
  return text.size() <= store::kMaxDisplayNameBytes &&
         store::validate_display_name(account_form::trim(text)).has_value();
}

// Indexes FormTexts by the enum's value; every FormField must be below kFormFieldCount.
const std::string& form(const AccountFacts& facts, FormField field) {
  return facts.forms[static_cast<std::size_t>(field)];
}

// Copies the text because trim returns a view into the form text, while the request that gets it
// must own its string.
std::string trimmed(const AccountFacts& facts, FormField field) {
  return std::string(account_form::trim(form(facts, field)));
}

// The account operation a button of the panel starts, if any.
AccountOperation operation_of(Command command) {
  // Several buttons map to one operation, for example all four send and resend variants to
  // RequestCode. Device, closing and copying commands start no account request and fall to None,
  // which button() uses to skip the progress label.
  switch (command) {
    case Command::SendCode:
    case Command::InvitationSendCode:
    case Command::ResendCode:
    case Command::InvitationResendCode:
      return AccountOperation::RequestCode;
    case Command::SignIn:
    case Command::InvitationSignIn:
      return AccountOperation::SignIn;
    case Command::RecoverCredentials:
      return AccountOperation::RecoverCredentials;
    case Command::SaveRecovery:
    case Command::RetryRecoveryBackup:
      return AccountOperation::SaveRecovery;
    case Command::PrepareRecovery:
      return AccountOperation::PrepareRecovery;
    case Command::RetryRecovery:
      return AccountOperation::RecoveryStatus;
    case Command::SaveDisplayName:
      return AccountOperation::SetDisplayName;
    default:
      return AccountOperation::None;
  }
}

}  // namespace

// --- Opening and answers ------------------------------------------------------

void AccountPanel::open() {
  // Resets device_mode so the sidebar button always opens the sign-in form or the recovery
  // section, never a device section left from before.
  state_.recovery_open = true;
  state_.device_mode = DeviceMode::None;
}

void AccountPanel::close() {
  // Clears both flags, so shown() becomes false.
  state_.recovery_open = false;
  state_.device_mode = DeviceMode::None;
}

bool AccountPanel::sign_in_offered(const WorkerResponse& response, const json::Value& status,
                                   bool quiet) {
  // All conditions must hold. !shown() keeps an already open panel from being taken over, and the
  // response must carry a result whose root has sign_in_available true.
  const bool offer = quiet && status.bool_member("enrolled") == false && !shown() &&
                     response.result.has_value() &&
                     response.result->root().bool_member("sign_in_available") == true;
  if (offer) {
    state_.recovery_open = true;
    trace::mark("ui.sign_in.present");
  }
  return offer;
}

bool AccountPanel::answered(const WorkerResponse& response) {
  // Only an answer that matches the pending operation ends it. An answer to another operation
  // leaves pending_operation set, so progress labels and disabled buttons stay as they are.
  if (response.account_operation == AccountOperation::None ||
      response.account_operation != state_.pending_operation) {
    return false;
  }
  state_.pending_operation = AccountOperation::None;
  return true;
}

// facts is a copy, but its forms member is a reference: clearing EmailCode below empties the
// Shell's text, and step.cleared tells the Shell to update that widget.
AccountStep AccountPanel::apply_answer(const WorkerResponse& response, AccountFacts facts) {
  AccountStep step;
  // The caller passes a successful answer, whose result is dereferenced without a check.
  const json::Value& root = response.result->root();
  if (response.answers == Answers::DeviceRecovery) {
    const json::Value* record = root.find("device_recovery");
    // A device answer without a device_recovery record returns an empty step and leaves
    // device_busy as it was.
    if (record == nullptr) return step;
    state_.device_busy = false;
    step.clear_error = true;
    const std::string_view action = root.string_member("device_action").value_or("");
    if (action == "inspect") {
      // The old inspection is dropped first, so an inspect answer without inspected_code leaves
      // nothing that ApproveDeviceRecovery can match.
      state_.inspected_code.reset();
      if (auto code = root.string_member("inspected_code"))
        state_.inspected_code = std::string(*code);
    }
    // step.changed is set below even when apply_device_record finds the record unchanged.
    apply_device_record(*record, facts.invitation_shown);
    // After a cancel, the code is dropped even if the record just supplied one.
    if (action == "cancel") state_.device_code.clear();
    step.changed = true;
    return step;
  }
  switch (response.account_operation) {
    case AccountOperation::RecoveryStatus:
    case AccountOperation::SaveRecovery:
    case AccountOperation::RecoverCredentials:
      if (!root.is_object()) return step;
      // Any kind other than "setup" drops the shown secret and recovery_prepared, so a later
      // "setup" status lets follow_up prepare a secret again.
      if (root.string_member("kind") != "setup") {
        state_.secret.reset();
        state_.recovery_prepared = false;
      }
      // The answer's document is cloned and kept as the recovery status, which recovery_section
      // reads.
      state_.recovery_status = response.result->clone();
      break;
    case AccountOperation::PrepareRecovery: {
      auto secret = root.string_member("secret");
      if (!secret) return step;
      state_.secret = std::string(*secret);
      break;
    }
    case AccountOperation::SignIn:
      // A sign-in answer without signed_in true changes nothing. Otherwise fetch_status asks for a
      // fresh status, whose enrolled fact moves build away from the sign-in form.
      if (root.bool_member("signed_in") != true) return step;
      step.fetch_status = true;
      break;
    case AccountOperation::SetDisplayName:
      // The Shell writes the name into its status record.
      state_.editing_display_name = false;
      break;
    case AccountOperation::RequestCode:
      // code_sent switches sign_in_form to code entry. Any earlier code text is emptied so a stale
      // code is not sent with the new request.
      if (root.bool_member("code_sent") != true) return step;
      state_.code_sent = true;
      facts.forms[static_cast<std::size_t>(FormField::EmailCode)].clear();
      step.cleared = FormField::EmailCode;
      break;
    // Answers to prepare-sign-in go through sign_in_offered instead.
    case AccountOperation::PrepareSignIn:
    case AccountOperation::None:
      return step;
  }
  // Reached only by the cases that break out of the switch.
  step.clear_error = true;
  step.changed = true;
  return step;
}

bool AccountPanel::apply_status(const json::Value& status, bool invitation_shown) {
  // The status' device record is used only while the panel waits on an enrolled device; in other
  // modes it is ignored.
  if (state_.device_mode != DeviceMode::UseEnrolledDevice) return false;
  const json::Value* record = status.find("device_recovery");
  return record != nullptr && apply_device_record(*record, invitation_shown);
}

bool AccountPanel::apply_device_record(const json::Value& record, bool invitation_shown) {
  if (record.is_null()) return false;
  // A null record, or one equal to the stored record, returns false, so a repeated status reports
  // no change.
  if (state_.device_recovery && state_.device_recovery->root() == record) return false;
  if (auto code = record.string_member("code")) state_.device_code = std::string(*code);
  // A "ready" record becomes the recovery status and closes the device section. With an invitation
  // shown, recovery_open becomes false, shown() turns false and the main content returns to the
  // invitation.
  if (record.string_member("kind") == "ready") {
    state_.recovery_status = copy_value(record);
    state_.device_mode = DeviceMode::None;
    state_.device_code.clear();
    state_.recovery_open = !invitation_shown;
  }
  // The record is stored in every case, so the next identical status stops at the equality check
  // above.
  state_.device_recovery = copy_value(record);
  return true;
}

AccountStep AccountPanel::follow_up() {
  AccountStep step;
  // Prepares only when the status kind is "setup", nothing is pending, no secret is held and none
  // was prepared yet. recovery_prepared is set before the answer arrives, so calls after each
  // later answer do not send PrepareRecovery twice.
  if (!state_.recovery_status || state_.recovery_status->root().string_member("kind") != "setup" ||
      state_.pending() || state_.secret || state_.recovery_prepared) {
    return step;
  }
  state_.recovery_prepared = true;
  step.action = node::PrepareRecovery{};
  step.changed = true;
  return step;
}

// --- Commands -----------------------------------------------------------------

bool AccountPanel::owns(Command command) {
  // The panel's commands are those declared from CloseRecovery onward in Command.
  return command >= Command::CloseRecovery;
}

HostButton AccountPanel::button(Command command, const AccountFacts& facts) const {
  const CommandEntry& entry = command_entry(command);
  // Each button starts enabled with its entry's id and label; the switch below only disables.
  HostButton out{command, std::string(entry.id), std::string(entry.label), false};
  const bool pending = state_.pending();
  const AccountOperation operation = operation_of(command);
  switch (command) {
    case Command::SendCode:
    case Command::InvitationSendCode:
    case Command::ResendCode:
    case Command::InvitationResendCode:
      // email() gets the raw text and trims it itself, which matches the trimmed address run
      // sends.
      out.disabled = pending || !account_form::email(form(facts, FormField::Email));
      break;
    case Command::SignIn:
    case Command::InvitationSignIn:
      // email_code does not trim: "12345678 " with a trailing space keeps Sign in disabled, even
      // though run would send the trimmed code.
      out.disabled = pending || !account_form::email_code(form(facts, FormField::EmailCode));
      break;
    case Command::SaveDisplayName:
      out.disabled = pending || !display_name_valid(form(facts, FormField::DisplayName));
      break;
    case Command::RecoverCredentials:
    case Command::SaveRecovery:
    case Command::RetryRecoveryBackup:
    case Command::PrepareRecovery:
    case Command::RetryRecovery:
    case Command::ChangeEmail:
    case Command::InvitationChangeEmail:
    case Command::CancelDisplayName:
    case Command::EditDisplayName:
      out.disabled = pending;
      break;
    case Command::BeginDeviceRecovery:
      // Device buttons follow device_busy rather than pending_operation, so they stay usable
      // during an account request.
      out.disabled = state_.device_busy;
      break;
    case Command::InspectDevice:
      // A code made only of white space counts as empty.
      out.disabled = state_.device_busy || trimmed(facts, FormField::DeviceCode).empty();
      break;
    case Command::ApproveDeviceRecovery:
      // Only the code that was inspected can be approved: editing it after
      // the inspection disables approval until a new one.
      out.disabled =
          state_.device_busy ||
          !inspected_device_matches(state_.inspected_code, form(facts, FormField::DeviceCode));
      break;
    default:
      break;
  }
  // The input buttons show the progress of their own operation.
  const bool input = command == Command::SendCode || command == Command::InvitationSendCode ||
                     command == Command::ResendCode || command == Command::InvitationResendCode ||
                     command == Command::SignIn || command == Command::InvitationSignIn ||
                     command == Command::RecoverCredentials;
  // For example, while RequestCode is pending, all four send and resend buttons show
  // progress_text(RequestCode). SaveRecovery buttons keep their labels because they are not input
  // buttons.
  if (input && operation != AccountOperation::None && state_.pending_operation == operation) {
    out.label = std::string(progress_text(operation));
  }
  return out;
}

node::Request AccountPanel::device_request(node::Request request) {
  // Until its answer (or its refusal) the section waits.
  state_.device_busy = true;
  return request;
}

AccountStep AccountPanel::run(Command command, AccountFacts facts) {
  // Every handled command clears the error banner and re-renders, even one that sends nothing;
  // only the default case resets both flags.
  trace::Span span("ui.host.action");
  AccountStep step;
  step.clear_error = true;
  step.changed = true;
  switch (command) {
    case Command::CloseRecovery:
      // Back first leaves a device section; a second press closes the panel.
      if (state_.device_mode != DeviceMode::None) {
        state_.device_mode = DeviceMode::None;
      } else {
        state_.recovery_open = false;
      }
      break;
    case Command::SendCode:
    case Command::InvitationSendCode:
    case Command::ResendCode:
    case Command::InvitationResendCode:
      // The request carries the trimmed address; the Shell's validating send makes it the pending
      // operation once it is admitted.
      step.action = node::RequestCode{trimmed(facts, FormField::Email)};
      break;
    case Command::SignIn:
    case Command::InvitationSignIn:
      step.action = node::SignIn{trimmed(facts, FormField::EmailCode)};
      break;
    case Command::ChangeEmail:
    case Command::InvitationChangeEmail:
      // Returns to the e-mail editor; the Email text stays so it can be corrected.
      state_.code_sent = false;
      break;
    case Command::RecoverCredentials:
      step.action = node::RecoverCredentials{trimmed(facts, FormField::RecoverySecret)};
      break;
    case Command::RequestEnrolledDevice: {
      state_.recovery_open = true;
      state_.device_mode = DeviceMode::UseEnrolledDevice;
      // A request still under way (it waits until another device answers)
      // is shown again rather than sent again: the section is the only
      // place it can be canceled from.
      if (state_.device_busy) break;
      // The old record and code are dropped, so the section shows "Preparing…" rather than a
      // previous request's result.
      state_.device_recovery.reset();
      state_.device_code.clear();
      step.device = device_request(node::BeginDeviceRecovery{local_device_name()});
      break;
    }
    case Command::DeferRecovery:
      state_.recovery_deferred = true;
      state_.recovery_open = false;
      break;
    case Command::CopyRecovery:
      // Without a secret no clipboard text is set, but the step still reports a change.
      if (state_.secret) step.clipboard = *state_.secret;
      break;
    case Command::SaveRecovery:
    case Command::RetryRecoveryBackup:
      step.action = node::SaveRecovery{};
      break;
    case Command::PrepareRecovery:
      step.action = node::PrepareRecovery{};
      break;
    case Command::OpenDeviceApproval:
      // Clears busy, record and inspection so approval starts from an empty state.
      state_.device_mode = DeviceMode::ApproveDevice;
      state_.device_recovery.reset();
      state_.inspected_code.reset();
      state_.device_busy = false;
      break;
    case Command::RecoveryReturnInvitation:
      state_.recovery_open = false;
      break;
    case Command::RetryRecovery:
      step.action = node::RecoveryStatus{};
      break;
    case Command::SaveDisplayName:
      step.action = node::SetDisplayName{trimmed(facts, FormField::DisplayName)};
      break;
    case Command::CancelDisplayName:
      state_.editing_display_name = false;
      break;
    case Command::EditDisplayName:
      // Skipped while a request is pending, because edit_display_name overwrites the editor's
      // text.
      if (!state_.pending()) edit_display_name(facts);
      break;
    case Command::CancelDeviceRecovery:
    case Command::RetryDeviceCancel: {
      // Cancel is sent even while busy, unlike Begin, because it is the way out of a request that
      // is still waiting.
      step.device = device_request(node::CancelDeviceRecovery{});
      break;
    }
    case Command::CopyDeviceCode:
      if (!state_.device_code.empty()) step.clipboard = state_.device_code;
      break;
    case Command::BeginDeviceRecovery: {
      // Begin is sent only when no device request is under way.
      if (state_.device_busy) break;
      step.device = device_request(node::BeginDeviceRecovery{local_device_name()});
      break;
    }
    case Command::InspectDevice: {
      std::string code = trimmed(facts, FormField::DeviceCode);
      if (state_.device_busy || code.empty()) break;
      // The previous inspection and record are dropped, so Approve stays disabled until the new
      // answer sets inspected_code.
      state_.inspected_code.reset();
      state_.device_recovery.reset();
      step.device = device_request(node::InspectDeviceRecovery{std::move(code)});
      break;
    }
    case Command::ApproveDeviceRecovery: {
      if (state_.device_busy || !state_.inspected_code || state_.inspected_code->empty()) break;
      // The inspected code is sent, not the form text; button() already requires the two to match.
      step.device = device_request(node::ApproveDeviceRecovery{*state_.inspected_code});
      break;
    }
    default:
      step.changed = false;
      step.clear_error = false;
      break;
  }
  return step;
}

void AccountPanel::edit_display_name(AccountFacts& facts) {
  // Fills the editor with the current name, or leaves it empty when the profile or name is
  // missing.
  const json::Value* profile = facts.status.find("account_profile");
  const json::Value* name = profile != nullptr ? profile->find("display_name") : nullptr;
  state_.editing_display_name = true;
  facts.forms[static_cast<std::size_t>(FormField::DisplayName)] =
      name != nullptr ? std::string(name->string()) : std::string();
}

// --- Building the panel -------------------------------------------------------

void AccountPanel::add_button(RecoveryPanel& panel, Command command, const AccountFacts& facts,
                              bool primary) const {
  panel.elements.emplace_back(PanelButton{button(command, facts), primary});
}

// facts keeps its references, so recovery_section may write the display-name editor. Not enrolled
// takes precedence over device_mode, so device sections appear only after enrollment.
RecoveryPanel AccountPanel::build(PanelPlace place, AccountFacts facts) {
  RecoveryPanel panel;
  if (place == PanelPlace::Main) add_button(panel, Command::CloseRecovery, facts);
  if (!facts.enrolled) {
    sign_in_form(panel, place, facts);
  } else if (state_.device_mode == DeviceMode::UseEnrolledDevice) {
    use_enrolled_device_section(panel, facts);
  } else if (state_.device_mode == DeviceMode::ApproveDevice) {
    approve_device_section(panel, facts);
  } else {
    recovery_section(panel, facts);
  }
  return panel;
}

void AccountPanel::sign_in_form(RecoveryPanel& panel, PanelPlace place,
                                const AccountFacts& facts) const {
  const bool invitation = place == PanelPlace::Invitation;
  if (invitation) {
    add_line(panel, PanelText::InvitationHint, "Sign in to join. Your invitation will stay here.");
  } else {
    add_line(panel, PanelText::Title, "Sign in to Tovanel");
    add_line(panel, PanelText::Intro,
             "Email identifies your account. Your recovery secret or an enrolled device "
             "separately unlocks private keys.");
  }
  // Until a code is sent, only the e-mail editor and send button show; afterwards, code entry with
  // sign-in, resend and change-address buttons.
  if (!state_.code_sent) {
    add_editor(panel, FormField::Email);
    add_button(panel, invitation ? Command::InvitationSendCode : Command::SendCode, facts, true);
    return;
  }
  add_line(panel, PanelText::CodeSentTo,
           "Enter the eight-digit code sent to " + form(facts, FormField::Email) + ".");
  add_editor(panel, FormField::EmailCode);
  add_button(panel, invitation ? Command::InvitationSignIn : Command::SignIn, facts, true);
  add_button(panel, invitation ? Command::InvitationResendCode : Command::ResendCode, facts);
  add_button(panel, invitation ? Command::InvitationChangeEmail : Command::ChangeEmail, facts);
}

void AccountPanel::recovery_section(RecoveryPanel& panel, AccountFacts& facts) {
  // With no status yet, kNoRecord yields no kind, so the final branch shows the checking line and
  // a retry.
  const json::Value& recovery = state_.recovery_status ? state_.recovery_status->root() : kNoRecord;
  const std::string_view kind = recovery.string_member("kind").value_or("");
  add_line(panel, PanelText::Title, kind == "ready" ? "Account" : "Private data recovery");
  if (state_.pending()) {
    trace::mark("ui.recovery_feedback_built");
    add_line(panel, PanelText::Progress, std::string(progress_text(state_.pending_operation)));
  }

  if (kind == "locked") {
    add_line(panel, PanelText::Status,
             "You’re signed in. Enter your recovery secret to restore private keys. Email "
             "verification alone cannot unlock them.");
    add_editor(panel, FormField::RecoverySecret);
    add_button(panel, Command::RecoverCredentials, facts, true);
    add_button(panel, Command::RequestEnrolledDevice, facts);
    if (facts.invitation_shown) {
      add_line(panel, PanelText::InvitationUnlock,
               "This invitation can unlock its shared data. Your other private data stays "
               "locked, and your existing backup is preserved.");
      add_button(panel, Command::DeferRecovery, facts);
    }
  } else if (kind == "setup") {
    add_line(panel, PanelText::Status,
             "Save your recovery secret somewhere safe. If you lose every enrolled device and "
             "this secret, signing in alone cannot recover your private data.");
    // A held secret is shown with copy and save buttons. Without one, PrepareRecovery is offered
    // only when nothing is pending; follow_up normally sends it.
    if (state_.secret) {
      panel.elements.emplace_back(PanelSecret{*state_.secret});
      add_button(panel, Command::CopyRecovery, facts);
      add_button(panel, Command::SaveRecovery, facts, true);
    } else if (!state_.pending()) {
      add_button(panel, Command::PrepareRecovery, facts);
    }
  } else if (kind == "ready") {
    display_name_block(panel, facts);
    // A backup still saving adds a retry button for SaveRecovery.
    const bool pending_save = recovery.bool_member("pending_save") == true;
    add_line(panel, PanelText::Status,
             pending_save ? "Your private credentials are available. Their backup still needs "
                            "to finish saving."
                          : "Recovery is set up. Keep your recovery secret somewhere safe.");
    if (pending_save) add_button(panel, Command::RetryRecoveryBackup, facts);
    add_button(panel, Command::OpenDeviceApproval, facts);
    if (facts.invitation_shown) add_button(panel, Command::RecoveryReturnInvitation, facts, true);
  } else {
    add_line(panel, PanelText::Status, "Checking private-data recovery…");
    add_button(panel, Command::RetryRecovery, facts);
  }
}

void AccountPanel::display_name_block(RecoveryPanel& panel, AccountFacts& facts) {
  trace::Span span("ui.account.profile");
  const json::Value* profile = facts.status.find("account_profile");
  const json::Value* name = profile != nullptr ? profile->find("display_name") : nullptr;
  const bool known = name != nullptr && name->is_string();
  const bool initialized = profile != nullptr && profile->bool_member("initialized") == true;
  // An initialized profile without a string name opens the editor by itself, for example on the
  // first render after enrollment.
  if (initialized && !known && !state_.editing_display_name) edit_display_name(facts);

  if (state_.editing_display_name) {
    add_line(panel, PanelText::NamePrompt, "What should we call you?");
    // The editor is read-only while any account request is pending.
    add_editor(panel, FormField::DisplayName, state_.pending());
    add_line(panel, PanelText::NameHint, "You can change your display name here later.");
    const std::string& text = form(facts, FormField::DisplayName);
    // Nothing is shown for empty text, though Save stays disabled. Over 256 untrimmed bytes asks
    // for a shorter name; otherwise the text failed the name rule.
    if (!display_name_valid(text) && !text.empty()) {
      add_line(panel, PanelText::NameProblem,
               text.size() > store::kMaxDisplayNameBytes
                   ? "Use a shorter display name."
                   : "Enter a display name using one line of text.");
    }
    add_button(panel, Command::SaveDisplayName, facts, true);
    // Cancel is offered only when there is a known name to fall back to.
    if (known) add_button(panel, Command::CancelDisplayName, facts);
    return;
  }
  if (!known) {
    add_line(panel, PanelText::Name,
             "Your account data is still loading. Your display name will appear here.");
    return;
  }
  add_line(panel, PanelText::Name, std::string(name->string()));
  add_button(panel, Command::EditDisplayName, facts);
}

void AccountPanel::use_enrolled_device_section(RecoveryPanel& panel,
                                               const AccountFacts& facts) const {
  add_line(panel, PanelText::Title, "Use an enrolled device");
  const json::Value& record = state_.device_recovery ? state_.device_recovery->root() : kNoRecord;
  const std::string_view kind = record.string_member("kind").value_or("");

  // A failed cancel is checked before the generic "failed" branch below, because its message and
  // retry differ.
  if (kind == "failed" && record.string_member("action") == "cancel") {
    add_line(panel, PanelText::DeviceMessage,
             std::string(given_text(record, "message")
                             .value_or("Couldn’t cancel the request. Approval will not resume.")));
    add_button(panel, Command::RetryDeviceCancel, facts, true);
  } else if (kind == "waiting" || kind == "approved") {
    add_line(panel, PanelText::DeviceLine,
             "On an enrolled device, open Private data recovery → Approve another device. Enter "
             "this code and check that it names your " +
                 std::string(local_device_noun()) + ".");
    add_line(panel, PanelText::DeviceCode, state_.device_code);
    add_line(panel, PanelText::DeviceExpiry, device_expiry(record));
    add_button(panel, Command::CopyDeviceCode, facts, true);
    add_button(panel, Command::CancelDeviceRecovery, facts);
    add_line(panel, PanelText::DeviceNote, std::string(kReturnLater));
  } else if (kind == "recovering" || kind == "connecting") {
    add_line(panel, PanelText::DeviceLine,
             kind == "recovering" ? "Approved. Recovering your private data…"
                                  : "Reconnecting to your saved recovery request…");
    add_button(panel, Command::CancelDeviceRecovery, facts);
    add_line(panel, PanelText::DeviceNote, std::string(kReturnLater));
  } else if (kind == "canceling") {
    add_line(panel, PanelText::DeviceLine,
             "Canceling your saved request. Any credentials already restored are retained.");
  } else if (state_.device_busy) {
    add_line(panel, PanelText::DeviceLine, "Preparing your device recovery request…");
    add_button(panel, Command::CancelDeviceRecovery, facts);
  } else {
    // Idle with a failed, expired, canceled or missing record: offer a new request.
    if (kind == "failed") {
      add_line(panel, PanelText::DeviceMessage,
               std::string(given_text(record, "message")
                               .value_or("Couldn’t recover private data. Your request is saved.")));
    }
    add_line(panel, PanelText::DeviceLine,
             kind == "expired"    ? "This code expired. Request a new one to continue."
             : kind == "canceled" ? "This recovery request was canceled."
                                  : "Request a recovery code to continue on another enrolled "
                                    "device.");
    add_button(panel, Command::BeginDeviceRecovery, facts, true);
  }
}

void AccountPanel::approve_device_section(RecoveryPanel& panel, const AccountFacts& facts) const {
  add_line(panel, PanelText::Title, "Approve another device");
  add_line(panel, PanelText::DeviceLine,
           "Paste the code shown on your other device. Inspect its name before approving "
           "private-data recovery.");
  add_editor(panel, FormField::DeviceCode);
  add_button(panel, Command::InspectDevice, facts);
  // The progress line sits above any record the inspection returns.
  if (state_.device_busy) add_line(panel, PanelText::DeviceProgress, "Checking device recovery…");

  const json::Value& record = state_.device_recovery ? state_.device_recovery->root() : kNoRecord;
  const std::string_view kind = record.string_member("kind").value_or("");
  // Approve is offered only for a waiting record; the device name falls back to "this device" when
  // absent or empty.
  if (kind == "waiting") {
    add_line(panel, PanelText::DeviceState,
             "Allow " + std::string(given_text(record, "device_name").value_or("this device")) +
                 " to recover your private data? Only approve a device you recognize.");
    add_line(panel, PanelText::DeviceExpiry, device_expiry(record));
    add_button(panel, Command::ApproveDeviceRecovery, facts, true);
  } else if (kind == "expired" || kind == "canceled") {
    // The kind is inserted verbatim, for example "This recovery request is expired."
    add_line(panel, PanelText::DeviceState,
             "This recovery request is " + std::string(kind) +
                 ". Request a new code on the other device.");
  } else if (kind == "approved") {
    add_line(panel, PanelText::DeviceState,
             "Approved. Your other device can now recover private data.");
  }
}

}  // namespace tovanel::desktop
