// A button of the shell's own, as plain data: what the widget shows
// (identifier, label, disabled) and which command clicking it runs; and the
// shell's form editors. The Shell builds the buttons at every render; the
// widget side keeps one control per identifier and reports clicks back by
// identifier.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/shell/commands.h"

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

// A shell button for one render: its command, and the label and disabled
// state the Shell decided for it now.
struct HostButton {
  Command command = Command::QuitStartup;
  std::string id;
  std::string label;
  bool disabled = false;

  friend bool operator==(const HostButton&, const HostButton&) = default;
};

}  // namespace tovanel::desktop
