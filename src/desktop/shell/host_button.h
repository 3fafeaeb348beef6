// A button of the shell's own, as plain data: what the widget shows
// (identifier, label, disabled) and what clicking it does. The Shell's
// control builders make these at every render; the widget side keeps one
// control per identifier and reports clicks back by identifier.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "desktop/shell/host_callback.h"
#include "node/request.h"

namespace tovanel::desktop {

// The shell's form editors, in the order they are created.
enum class FormField : std::uint8_t {
  Email,           // "Email address"
  EmailCode,       // "Email code"
  DeviceCode,      // "Device code, starting with tnd1-"
  SessionLink,     // "Paste a session link"
  RecoverySecret,  // "Recovery secret"
};
inline constexpr std::size_t kFormFieldCount = 5;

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
// Clicking runs a handler given by the caller of the generic builder.
struct ClickRun {
  std::function<void()> run;
};

using HostClick = std::variant<ClickAction, ClickInput, ClickDevice, ClickCallback, ClickRun>;

struct HostButton {
  std::string id;
  std::string label;
  bool disabled = false;
  HostClick click;
};

}  // namespace tovanel::desktop
