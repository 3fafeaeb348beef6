// The shell's buttons with a fixed identifier, label and handler. The table
// is the one place their identifiers and labels are written; the Shell runs
// the handler of an entry when its button is clicked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tovanel::desktop {

enum class HostCallback : std::uint8_t {
  JoinSession,
  PauseInvitation,
  ResumePreview,
  UpdateConsent,
  OpeningUpdateAccess,
  JoinPersonalVolumes,
  PersonalVolumes,
  DeferRecovery,
  RecoveryReturnInvitation,
  OpenDeviceApproval,
  RequestEnrolledDevice,
  ApproveDeviceRecovery,
};

struct HostCallbackEntry {
  HostCallback callback;
  std::string_view id;
  std::string_view label;
};

inline constexpr std::array kHostCallbacks{
    HostCallbackEntry{HostCallback::JoinSession, "join-session", "Join session"},
    HostCallbackEntry{HostCallback::PauseInvitation, "pause-invitation", "Cancel for now"},
    HostCallbackEntry{HostCallback::ResumePreview, "resume-preview", "Resume invitation"},
    HostCallbackEntry{HostCallback::UpdateConsent, "update-consent", "Review access for update"},
    HostCallbackEntry{HostCallback::OpeningUpdateAccess, "opening-update-access",
                      "Review update access"},
    HostCallbackEntry{HostCallback::JoinPersonalVolumes, "join-personal-volumes",
                      "Allow access to my volumes…"},
    HostCallbackEntry{HostCallback::PersonalVolumes, "personal-volumes",
                      "Personal volume access…"},
    HostCallbackEntry{HostCallback::DeferRecovery, "defer-recovery",
                      "Continue with this invitation"},
    HostCallbackEntry{HostCallback::RecoveryReturnInvitation, "recovery-return-invitation",
                      "Continue invitation"},
    HostCallbackEntry{HostCallback::OpenDeviceApproval, "open-device-approval",
                      "Approve another device"},
    HostCallbackEntry{HostCallback::RequestEnrolledDevice, "request-enrolled-device",
                      "Use an enrolled device"},
    HostCallbackEntry{HostCallback::ApproveDeviceRecovery, "approve-device-recovery",
                      "Approve this device"},
};

// The table row of `callback`. The rows are in enumeration order, which
// the static_assert below keeps true.
[[nodiscard]] constexpr const HostCallbackEntry& host_callback_entry(HostCallback callback) {
  return kHostCallbacks[static_cast<std::size_t>(callback)];
}

namespace detail {
constexpr bool host_callbacks_in_order() {
  for (std::size_t i = 0; i < kHostCallbacks.size(); ++i) {
    if (static_cast<std::size_t>(kHostCallbacks[i].callback) != i) return false;
  }
  return true;
}
}  // namespace detail
static_assert(detail::host_callbacks_in_order(), "kHostCallbacks rows follow HostCallback");

}  // namespace tovanel::desktop
