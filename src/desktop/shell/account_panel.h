// The account panel: sign-in by e-mail code, the display name, private-data
// recovery and the two device sections. Owns the account state, applies the
// answers of account and device requests and the device record of a status,
// runs the panel's commands and builds the panel for a render.
//
// Plain decisions, no requests: every operation returns an AccountStep that
// says what to send and what else the Shell does (the clipboard, the error
// banner, a fresh status); the Shell sends and reports back a refused device
// request with device_refused.
//
// Ownership: held by the Shell; reads the Shell's status record and form
// texts through AccountFacts, only during a call. UI thread only.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "desktop/shell/account_state.h"
#include "desktop/shell/host_button.h"
#include "desktop/shell/recovery_panel.h"
#include "desktop/workers/worker_response.h"
#include "json/document.h"
#include "node/request.h"

namespace tovanel::desktop {

using FormTexts = std::array<std::string, kFormFieldCount>;

// What the panel reads from the rest of the shell.
struct AccountFacts {
  // The last status record (Null before the first).
  const json::Value& status;
  // The status says this device is signed in and enrolled.
  bool enrolled = false;
  // An invitation is shown in the main window.
  bool invitation_shown = false;
  // The shell's form editors' texts; the panel fills the display-name
  // editor when it opens it and empties the e-mail code after a new code.
  FormTexts& forms;
};

// What the Shell does after the panel took a command or an answer.
struct AccountStep {
  // Send through the validating send (an account request then becomes the
  // pending operation).
  std::optional<node::Request> action;
  // Send a device-recovery request as it is; a refusal goes back through
  // device_refused.
  std::optional<node::Request> device;
  // Ask for the status again (the account changed).
  bool fetch_status = false;
  std::optional<std::string> clipboard;
  // A form editor's text was changed by the panel: its widget follows.
  std::optional<FormField> cleared;
  // The error banner is cleared.
  bool clear_error = false;
  // Something shown changed.
  bool changed = false;
};

class AccountPanel {
 public:
  [[nodiscard]] const AccountState& state() const { return state_; }

  // The panel is shown in the main content.
  [[nodiscard]] bool shown() const {
    return state_.recovery_open || state_.device_mode != DeviceMode::None;
  }
  // The sidebar's account button.
  void open();
  // Another view takes the main content.
  void close();

  // The answer to `prepare-sign-in` opens the panel on a fresh start only:
  // `quiet` says that the person has not acted and nothing else is shown;
  // the status must say `enrolled` false and the answer `sign_in_available`
  // true. Returns whether it opened.
  bool sign_in_offered(const WorkerResponse& response, const json::Value& status, bool quiet);
  // The account operation `response` answers ends, when it is the pending
  // one. Returns whether it was.
  bool answered(const WorkerResponse& response);
  // The successful answer of an account operation (other than
  // prepare-sign-in) or of a device-recovery request.
  AccountStep apply_answer(const WorkerResponse& response, AccountFacts facts);
  // Any request failed: a device request under way no longer is.
  void request_failed() { state_.device_busy = false; }
  // A device request was refused by admission: no answer will come.
  void device_refused() { state_.device_busy = false; }
  // A status arrived: its `device_recovery` record matters while the panel
  // waits on an enrolled device.
  bool apply_status(const json::Value& status, bool invitation_shown);
  // After an answer: prepares a recovery secret once when the service asks
  // for one to be set up and none is shown.
  AccountStep follow_up();
  // An account request was admitted.
  void started(AccountOperation operation) { state_.pending_operation = operation; }

  // Whether `command` belongs to the panel.
  [[nodiscard]] static bool owns(Command command);
  // The button of one of the panel's commands as it stands now.
  [[nodiscard]] HostButton button(Command command, const AccountFacts& facts) const;
  // Runs one of the panel's commands (the button was enabled).
  AccountStep run(Command command, AccountFacts facts);

  // The panel for a render: the sign-in form until the status reports an
  // enrolled device, else the device section chosen, else the recovery
  // section; in the main content it starts with "Back". Opens the
  // display-name editor when the account has no name yet.
  [[nodiscard]] RecoveryPanel build(PanelPlace place, AccountFacts facts);

 private:
  void sign_in_form(RecoveryPanel& panel, PanelPlace place, const AccountFacts& facts) const;
  void recovery_section(RecoveryPanel& panel, AccountFacts& facts);
  void display_name_block(RecoveryPanel& panel, AccountFacts& facts);
  void use_enrolled_device_section(RecoveryPanel& panel, const AccountFacts& facts) const;
  void approve_device_section(RecoveryPanel& panel, const AccountFacts& facts) const;
  void add_button(RecoveryPanel& panel, Command command, const AccountFacts& facts,
                  bool primary = false) const;
  void edit_display_name(AccountFacts& facts);
  bool apply_device_record(const json::Value& record, bool invitation_shown);
  node::Request device_request(node::Request request);

  AccountState state_;
};

}  // namespace tovanel::desktop
