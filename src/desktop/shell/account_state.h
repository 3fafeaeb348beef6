// The account, sign-in and device-recovery state the Shell holds for its
// account panel. Plain data owned by the Shell; the Shell's response
// handling is the only writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/workers/worker_response.h"
#include "json/document.h"

namespace tovanel::desktop {

// Which device section the account panel shows instead of the recovery
// section.
enum class DeviceMode : std::uint8_t { None, UseEnrolledDevice, ApproveDevice };

struct AccountState {
  // The account request in flight; None when there is none.
  AccountOperation pending_operation = AccountOperation::None;
  // The account panel is open in the main content.
  bool recovery_open = false;
  DeviceMode device_mode = DeviceMode::None;
  // A device-recovery request of the panel is under way.
  bool device_busy = false;
  // An e-mail code was sent for the address in the e-mail editor.
  bool code_sent = false;
  // The user chose to continue an invitation without restoring private
  // data.
  bool recovery_deferred = false;
  // A prepare-recovery was already sent automatically for this setup.
  bool recovery_prepared = false;
  // The latest recovery status and device-recovery record (objects).
  std::optional<json::Document> recovery_status;
  std::optional<json::Document> device_recovery;
  // This device's own recovery code, to be entered on another device.
  std::string device_code;
  // The code the last successful inspection was made for.
  std::optional<std::string> inspected_code;
  // The recovery secret to be saved, while it is shown.
  std::optional<std::string> secret;
  // The display-name editor is open.
  bool editing_display_name = false;

  // Whether an account request is in flight.
  [[nodiscard]] bool pending() const { return pending_operation != AccountOperation::None; }
};

// The progress text of an account operation ("Signing in…"); empty for
// None.
[[nodiscard]] std::string_view progress_text(AccountOperation operation);

}  // namespace tovanel::desktop
