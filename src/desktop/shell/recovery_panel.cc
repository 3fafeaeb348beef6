#include "desktop/shell/recovery_panel.h"

#include <utility>

#include "desktop/shell/account_form.h"
#include "desktop/shell/device_recovery.h"
#include "desktop/shell/shell.h"
#include "store/account/record.h"
#include "trace/src/trace.h"

namespace tovanel::desktop {

// --- RecoveryPanel ----------------------------------------------------------

const PanelLine* RecoveryPanel::line(PanelText block) const {
  for (const PanelElement& element : elements) {
    if (const auto* l = std::get_if<PanelLine>(&element); l != nullptr && l->block == block) {
      return l;
    }
  }
  return nullptr;
}

const HostButton* RecoveryPanel::button(std::string_view id) const {
  for (const PanelElement& element : elements) {
    if (const auto* b = std::get_if<PanelButton>(&element); b != nullptr && b->button.id == id) {
      return &b->button;
    }
  }
  return nullptr;
}

const PanelEditor* RecoveryPanel::editor(FormField field) const {
  for (const PanelElement& element : elements) {
    if (const auto* e = std::get_if<PanelEditor>(&element); e != nullptr && e->field == field) {
      return e;
    }
  }
  return nullptr;
}

const PanelSecret* RecoveryPanel::secret() const {
  for (const PanelElement& element : elements) {
    if (const auto* s = std::get_if<PanelSecret>(&element)) return s;
  }
  return nullptr;
}

std::vector<std::string> RecoveryPanel::texts() const {
  std::vector<std::string> out;
  for (const PanelElement& element : elements) {
    if (const auto* l = std::get_if<PanelLine>(&element)) out.push_back(l->text);
    if (const auto* b = std::get_if<PanelButton>(&element)) out.push_back(b->button.label);
  }
  return out;
}

std::vector<std::string> RecoveryPanel::button_ids() const {
  std::vector<std::string> out;
  for (const PanelElement& element : elements) {
    if (const auto* b = std::get_if<PanelButton>(&element)) out.push_back(b->button.id);
  }
  return out;
}

// --- Building the panel -------------------------------------------------------

namespace {

// Stands for a record not received yet.
const json::Value kNoRecord;

std::string_view text_of(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v != nullptr ? v->string() : std::string_view();
}

bool is_true(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v != nullptr && v->is_bool() && v->boolean();
}

// A text member that is present and not empty.
std::optional<std::string_view> given_text(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  if (v == nullptr || !v->is_string() || v->string().empty()) return std::nullopt;
  return v->string();
}

void add_line(RecoveryPanel& panel, PanelText block, std::string text) {
  panel.elements.emplace_back(PanelLine{block, std::move(text)});
}

void add_editor(RecoveryPanel& panel, FormField field, bool read_only = false) {
  panel.elements.emplace_back(PanelEditor{field, read_only});
}

void add_button(RecoveryPanel& panel, const HostButton& button, bool primary = false) {
  panel.elements.emplace_back(PanelButton{button, primary});
}

constexpr std::string_view kReturnLater =
    "You can return to this request later. It expires after ten minutes.";

// A display name the send operation accepts: at most 256 bytes and, trimmed,
// a valid name.
bool display_name_valid(std::string_view text) {
  return text.size() <= store::kMaxDisplayNameBytes &&
         store::validate_display_name(account_form::trim(text)).has_value();
}

}  // namespace

RecoveryPanel Shell::recovery_panel(PanelPlace place) {
  RecoveryPanel panel;
  if (place == PanelPlace::Main) {
    add_button(panel, host_button("close-recovery", "Back", false,
                                  ClickAccount{AccountControl::CloseRecovery}));
  }
  if (!is_true(status(), "enrolled")) {
    sign_in_form(panel, place);
  } else if (account_.device_mode == DeviceMode::UseEnrolledDevice) {
    use_enrolled_device_section(panel);
  } else if (account_.device_mode == DeviceMode::ApproveDevice) {
    approve_device_section(panel);
  } else {
    recovery_section(panel);
  }
  return panel;
}

void Shell::sign_in_form(RecoveryPanel& panel, PanelPlace place) {
  const bool invitation = place == PanelPlace::Invitation;
  if (invitation) {
    add_line(panel, PanelText::InvitationHint, "Sign in to join. Your invitation will stay here.");
  } else {
    add_line(panel, PanelText::Title, "Sign in to Tovanel");
    add_line(panel, PanelText::Intro,
             "Email identifies your account. Your recovery secret or an enrolled device "
             "separately unlocks private keys.");
  }
  if (!account_.code_sent) {
    add_editor(panel, FormField::Email);
    add_button(panel,
               input_action(invitation ? "send-code" : "recovery-send-code", "Send code",
                            InputRequest::RequestCode),
               true);
    return;
  }
  add_line(panel, PanelText::CodeSentTo,
           "Enter the eight-digit code sent to " + form_text(FormField::Email) + ".");
  add_editor(panel, FormField::EmailCode);
  add_button(panel,
             input_action(invitation ? "sign-in" : "recovery-sign-in", "Sign in",
                          InputRequest::SignIn),
             true);
  add_button(panel, input_action(invitation ? "resend-code" : "recovery-resend-code",
                                 "Send code again", InputRequest::RequestCode));
  add_button(panel, host_button(invitation ? "change-email" : "recovery-change-email",
                                "Change email", account_.pending(),
                                ClickAccount{AccountControl::ChangeEmail}));
}

void Shell::recovery_section(RecoveryPanel& panel) {
  const json::Value& recovery =
      account_.recovery_status ? account_.recovery_status->root() : kNoRecord;
  const std::string_view kind = text_of(recovery, "kind");
  add_line(panel, PanelText::Title, kind == "ready" ? "Account" : "Private data recovery");
  if (account_.pending()) {
    trace::mark("ui.recovery_feedback_built");
    add_line(panel, PanelText::Progress, std::string(progress_text(account_.pending_operation)));
  }

  if (kind == "locked") {
    add_line(panel, PanelText::Status,
             "You’re signed in. Enter your recovery secret to restore private keys. Email "
             "verification alone cannot unlock them.");
    add_editor(panel, FormField::RecoverySecret);
    add_button(panel,
               input_action("recover-credentials", "Recover private data",
                            InputRequest::RecoverCredentials),
               true);
    add_button(panel, host_callback(HostCallback::RequestEnrolledDevice));
    if (preview_) {
      add_line(panel, PanelText::InvitationUnlock,
               "This invitation can unlock its shared data. Your other private data stays "
               "locked, and your existing backup is preserved.");
      add_button(panel, host_callback(HostCallback::DeferRecovery));
    }
  } else if (kind == "setup") {
    add_line(panel, PanelText::Status,
             "Save your recovery secret somewhere safe. If you lose every enrolled device and "
             "this secret, signing in alone cannot recover your private data.");
    if (account_.secret) {
      panel.elements.emplace_back(PanelSecret{*account_.secret});
      add_button(panel, host_button("copy-recovery", "Copy recovery secret", false,
                                    ClickAccount{AccountControl::CopyRecovery}));
      add_button(panel,
                 action("save-recovery", "I’ve saved my recovery secret", node::SaveRecovery{}),
                 true);
    } else if (!account_.pending()) {
      add_button(panel, action("prepare-recovery", "Retry preparing recovery secret",
                               node::PrepareRecovery{}));
    }
  } else if (kind == "ready") {
    account_profile(panel);
    const bool pending_save = is_true(recovery, "pending_save");
    add_line(panel, PanelText::Status,
             pending_save ? "Your private credentials are available. Their backup still needs "
                            "to finish saving."
                          : "Recovery is set up. Keep your recovery secret somewhere safe.");
    if (pending_save) {
      add_button(panel, action("retry-recovery-backup", "Retry backup", node::SaveRecovery{}));
    }
    add_button(panel, host_callback(HostCallback::OpenDeviceApproval));
    if (preview_) add_button(panel, host_callback(HostCallback::RecoveryReturnInvitation), true);
  } else {
    add_line(panel, PanelText::Status, "Checking private-data recovery…");
    add_button(panel, action("retry-recovery", "Retry", node::RecoveryStatus{}));
  }
}

void Shell::account_profile(RecoveryPanel& panel) {
  trace::Span span("ui.account.profile");
  const json::Value* profile = status().find("account_profile");
  const json::Value* name = profile != nullptr ? profile->find("display_name") : nullptr;
  const bool known = name != nullptr && name->is_string();
  const bool initialized = profile != nullptr && is_true(*profile, "initialized");
  if (initialized && !known && !account_.editing_display_name) edit_display_name();

  if (account_.editing_display_name) {
    add_line(panel, PanelText::NamePrompt, "What should we call you?");
    add_editor(panel, FormField::DisplayName, account_.pending());
    add_line(panel, PanelText::NameHint, "You can change your display name here later.");
    const std::string& text = form_text(FormField::DisplayName);
    const bool valid = display_name_valid(text);
    if (!valid && !text.empty()) {
      add_line(panel, PanelText::NameProblem,
               text.size() > store::kMaxDisplayNameBytes
                   ? "Use a shorter display name."
                   : "Enter a display name using one line of text.");
    }
    add_button(panel,
               host_button("save-display-name", "Save display name",
                           !valid || account_.pending(),
                           ClickAccount{AccountControl::SaveDisplayName}),
               true);
    if (known) {
      add_button(panel, host_button("cancel-display-name", "Cancel", account_.pending(),
                                    ClickAccount{AccountControl::CancelDisplayName}));
    }
    return;
  }
  if (!known) {
    add_line(panel, PanelText::Name,
             "Your account data is still loading. Your display name will appear here.");
    return;
  }
  add_line(panel, PanelText::Name, std::string(name->string()));
  add_button(panel, host_button("edit-display-name", "Edit display name", account_.pending(),
                                ClickAccount{AccountControl::EditDisplayName}));
}

void Shell::use_enrolled_device_section(RecoveryPanel& panel) {
  add_line(panel, PanelText::Title, "Use an enrolled device");
  const json::Value& record =
      account_.device_recovery ? account_.device_recovery->root() : kNoRecord;
  const std::string_view kind = text_of(record, "kind");
  const auto cancel = [&] {
    add_button(panel,
               device_action("cancel-device-recovery", "Cancel request",
                             node::CancelDeviceRecovery{}));
  };

  if (kind == "failed" && text_of(record, "action") == "cancel") {
    add_line(panel, PanelText::DeviceMessage,
             std::string(given_text(record, "message")
                             .value_or("Couldn’t cancel the request. Approval will not resume.")));
    add_button(panel,
               device_action("retry-device-cancel", "Retry cancellation",
                             node::CancelDeviceRecovery{}),
               true);
  } else if (kind == "waiting" || kind == "approved") {
    add_line(panel, PanelText::DeviceLine,
             "On an enrolled device, open Private data recovery → Approve another device. Enter "
             "this code and check that it names your " +
                 std::string(local_device_noun()) + ".");
    add_line(panel, PanelText::DeviceCode, account_.device_code);
    add_line(panel, PanelText::DeviceExpiry, device_expiry(record));
    add_button(panel, host_button("copy-device-code", "Copy device code", false,
                                  ClickAccount{AccountControl::CopyDeviceCode}),
               true);
    cancel();
    add_line(panel, PanelText::DeviceNote, std::string(kReturnLater));
  } else if (kind == "recovering" || kind == "connecting") {
    add_line(panel, PanelText::DeviceLine,
             kind == "recovering" ? "Approved. Recovering your private data…"
                                  : "Reconnecting to your saved recovery request…");
    cancel();
    add_line(panel, PanelText::DeviceNote, std::string(kReturnLater));
  } else if (kind == "canceling") {
    add_line(panel, PanelText::DeviceLine,
             "Canceling your saved request. Any credentials already restored are retained.");
  } else if (account_.device_busy) {
    add_line(panel, PanelText::DeviceLine, "Preparing your device recovery request…");
    cancel();
  } else {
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
    add_button(panel,
               device_action("begin-device-recovery", "Request code",
                             node::BeginDeviceRecovery{local_device_name()}),
               true);
  }
}

void Shell::approve_device_section(RecoveryPanel& panel) {
  add_line(panel, PanelText::Title, "Approve another device");
  add_line(panel, PanelText::DeviceLine,
           "Paste the code shown on your other device. Inspect its name before approving "
           "private-data recovery.");
  add_editor(panel, FormField::DeviceCode);
  add_button(panel,
             host_button("inspect-device-recovery", "Inspect device",
                         account_.device_busy ||
                             account_form::trim(form_text(FormField::DeviceCode)).empty(),
                         ClickAccount{AccountControl::InspectDevice}));
  if (account_.device_busy) add_line(panel, PanelText::DeviceProgress, "Checking device recovery…");

  const json::Value& record =
      account_.device_recovery ? account_.device_recovery->root() : kNoRecord;
  const std::string_view kind = text_of(record, "kind");
  if (kind == "waiting") {
    add_line(panel, PanelText::DeviceState,
             "Allow " + std::string(given_text(record, "device_name").value_or("this device")) +
                 " to recover your private data? Only approve a device you recognize.");
    add_line(panel, PanelText::DeviceExpiry, device_expiry(record));
    add_button(panel, host_callback(HostCallback::ApproveDeviceRecovery), true);
  } else if (kind == "expired" || kind == "canceled") {
    add_line(panel, PanelText::DeviceState,
             "This recovery request is " + std::string(kind) +
                 ". Request a new code on the other device.");
  } else if (kind == "approved") {
    add_line(panel, PanelText::DeviceState,
             "Approved. Your other device can now recover private data.");
  }
}

void Shell::edit_display_name() {
  const json::Value* profile = status().find("account_profile");
  const json::Value* name = profile != nullptr ? profile->find("display_name") : nullptr;
  account_.editing_display_name = true;
  form_texts_[static_cast<std::size_t>(FormField::DisplayName)] =
      name != nullptr ? std::string(name->string()) : std::string();
}

void Shell::run_account_control(AccountControl control) {
  trace::Span span("ui.host.action");
  user_acted();
  switch (control) {
    case AccountControl::CloseRecovery:
      if (account_.device_mode != DeviceMode::None) {
        account_.device_mode = DeviceMode::None;
      } else {
        account_.recovery_open = false;
      }
      return;
    case AccountControl::ChangeEmail:
      account_.code_sent = false;
      return;
    case AccountControl::EditDisplayName:
      if (!account_.pending()) edit_display_name();
      return;
    case AccountControl::CancelDisplayName:
      account_.editing_display_name = false;
      return;
    case AccountControl::SaveDisplayName:
      (void)send_action(node::SetDisplayName{
          std::string(account_form::trim(form_text(FormField::DisplayName)))});
      return;
    case AccountControl::CopyRecovery:
      if (account_.secret) host_.set_clipboard_text(*account_.secret);
      return;
    case AccountControl::CopyDeviceCode:
      if (!account_.device_code.empty()) host_.set_clipboard_text(account_.device_code);
      return;
    case AccountControl::InspectDevice: {
      if (account_.device_busy) return;
      std::string code(account_form::trim(form_text(FormField::DeviceCode)));
      if (code.empty()) return;
      account_.inspected_code.reset();
      account_.device_recovery.reset();
      account_.device_busy = true;
      // No answer comes for a refused request, so it must not leave the
      // section waiting.
      if (!requests_.send_revision(node::InspectDeviceRecovery{std::move(code)})) {
        account_.device_busy = false;
      }
      return;
    }
  }
}

}  // namespace tovanel::desktop
