// A button of the shell's own, as plain data: what the widget shows
// (identifier, label, disabled) and what clicking it does. The Shell's
// control builders make these at every render; the widget side keeps one
// control per identifier and reports clicks back by identifier.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "desktop/shell/host_callback.h"
#include "node/request.h"

namespace tovanel::desktop {

// The shell's form editors: the five made with the Shell, in the order they
// are created, then the display-name editor, shown while the name is being
// edited.
enum class FormField : std::uint8_t {
  Email,
  EmailCode,
  DeviceCode,
  SessionLink,
  RecoverySecret,
  DisplayName,
};
inline constexpr std::size_t kFormFieldCount = 6;

struct FormFieldEntry {
  FormField field;
  // Names the editor's widget and accessibility identity.
  std::string_view key;
  // Shown while the editor is empty; also the editor's accessible name.
  std::string_view placeholder;
};

inline constexpr std::array<FormFieldEntry, kFormFieldCount> kFormFields{{
    {FormField::Email, "email", "Email address"},
    {FormField::EmailCode, "email-code", "Email code"},
    {FormField::DeviceCode, "device-code", "Device code, starting with tnd1-"},
    {FormField::SessionLink, "session-link", "Paste a session link"},
    {FormField::RecoverySecret, "recovery-secret", "Recovery secret"},
    {FormField::DisplayName, "display-name", "Display name"},
}};

[[nodiscard]] constexpr const FormFieldEntry& form_field_entry(FormField field) {
  return kFormFields[static_cast<std::size_t>(field)];
}

namespace detail {
constexpr bool form_fields_in_order() {
  for (std::size_t i = 0; i < kFormFields.size(); ++i) {
    if (static_cast<std::size_t>(kFormFields[i].field) != i) return false;
  }
  return true;
}
}  // namespace detail
static_assert(detail::form_fields_in_order(), "kFormFields rows follow FormField");

// Requests that an input button builds from a form editor's text when it
// is clicked.
enum class InputRequest : std::uint8_t {
  RequestCode,         // request-code with the e-mail address
  SignIn,              // sign-in with the e-mail code
  RecoverCredentials,  // recover-credentials with the recovery secret
};

// Clicking sends a copy of a fixed request through the shell's validating
// send.
struct ClickAction {
  node::Request request;
};
// Clicking builds a request from a form editor's trimmed text and sends it
// through the validating send.
struct ClickInput {
  InputRequest input;
};
// Clicking starts a device-recovery request.
struct ClickDevice {
  node::Request request;
};
// Clicking runs a fixed handler of the host-callback table.
struct ClickCallback {
  HostCallback callback;
};

// The account panel's own controls.
enum class AccountControl : std::uint8_t {
  // "Back": leaves a device section, else closes the panel.
  CloseRecovery,
  // Back to the e-mail address from the code entry.
  ChangeEmail,
  EditDisplayName,
  CancelDisplayName,
  // Sends set-display-name with the editor's trimmed text.
  SaveDisplayName,
  // Puts the recovery secret on the clipboard.
  CopyRecovery,
  // Puts this device's recovery code on the clipboard.
  CopyDeviceCode,
  // Sends inspect-device-recovery with the device-code editor's trimmed
  // text.
  InspectDevice,
};
// Clicking runs an account-panel handler.
struct ClickAccount {
  AccountControl control;
};
// Clicking runs a handler given by the caller of the generic builder.
struct ClickRun {
  std::function<void()> run;
};

using HostClick =
    std::variant<ClickAction, ClickInput, ClickDevice, ClickCallback, ClickAccount, ClickRun>;

struct HostButton {
  std::string id;
  std::string label;
  bool disabled = false;
  HostClick click;
};

}  // namespace tovanel::desktop
