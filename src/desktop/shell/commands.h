// The shell's own buttons: one table of what each is called on screen and
// what it is known by. What a button does and when it is disabled is the
// Shell's (Shell::run, Shell::button), looked up by the same enumeration, so
// "what does this button do" is one switch.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tovanel::desktop {

enum class Command : std::uint8_t {
  // Start-up, launch, invitation and running app.
  QuitStartup,
  ResumeOpening,
  CancelOpening,
  OpeningUpdateAccess,
  ResumePreview,
  RetryInvitation,
  JoinPersonalVolumes,
  JoinSession,
  PauseInvitation,
  CopyInvitation,
  PersonalVolumes,
  UpdateConsent,
  RetryUpdate,
  OpenExample,
  ExampleSource,
  PreviewLink,
  // The personal volume access review.
  SaveAccess,
  CancelAccess,
  // The account panel. The sign-in form inside an invitation has buttons
  // of its own identifiers.
  CloseRecovery,
  SendCode,
  InvitationSendCode,
  SignIn,
  InvitationSignIn,
  ResendCode,
  InvitationResendCode,
  ChangeEmail,
  InvitationChangeEmail,
  RecoverCredentials,
  RequestEnrolledDevice,
  DeferRecovery,
  CopyRecovery,
  SaveRecovery,
  PrepareRecovery,
  RetryRecoveryBackup,
  OpenDeviceApproval,
  RecoveryReturnInvitation,
  RetryRecovery,
  SaveDisplayName,
  CancelDisplayName,
  EditDisplayName,
  // The device sections of the account panel.
  CancelDeviceRecovery,
  RetryDeviceCancel,
  CopyDeviceCode,
  BeginDeviceRecovery,
  InspectDevice,
  ApproveDeviceRecovery,
};

struct CommandEntry {
  Command command;
  // The control identifier: names the widget, its accessibility identity,
  // and the button a click reports.
  std::string_view id;
  std::string_view label;
};

inline constexpr std::array kCommands{
    CommandEntry{Command::QuitStartup, "quit-startup", "Quit Tovanel"},
    CommandEntry{Command::ResumeOpening, "resume-opening", "Resume opening"},
    CommandEntry{Command::CancelOpening, "cancel-opening", "Cancel for now"},
    CommandEntry{Command::OpeningUpdateAccess, "opening-update-access", "Review update access"},
    CommandEntry{Command::ResumePreview, "resume-preview", "Resume invitation"},
    CommandEntry{Command::RetryInvitation, "retry-invitation", "Check again"},
    CommandEntry{Command::JoinPersonalVolumes, "join-personal-volumes",
                 "Allow access to my volumes…"},
    CommandEntry{Command::JoinSession, "join-session", "Join session"},
    CommandEntry{Command::PauseInvitation, "pause-invitation", "Cancel for now"},
    CommandEntry{Command::CopyInvitation, "copy-invitation", "Copy session link"},
    CommandEntry{Command::PersonalVolumes, "personal-volumes", "Personal volume access…"},
    CommandEntry{Command::UpdateConsent, "update-consent", "Review access for update"},
    CommandEntry{Command::RetryUpdate, "retry-update", "Retry update"},
    CommandEntry{Command::OpenExample, "example-open-1", "Open example"},
    CommandEntry{Command::ExampleSource, "example-source-1", "Source (GitHub access required)"},
    CommandEntry{Command::PreviewLink, "preview-link", "Open invitation"},
    CommandEntry{Command::SaveAccess, "save-volume-access", "Save access"},
    CommandEntry{Command::CancelAccess, "cancel-volume-access", "Cancel"},
    CommandEntry{Command::CloseRecovery, "close-recovery", "Back"},
    CommandEntry{Command::SendCode, "recovery-send-code", "Send code"},
    CommandEntry{Command::InvitationSendCode, "send-code", "Send code"},
    CommandEntry{Command::SignIn, "recovery-sign-in", "Sign in"},
    CommandEntry{Command::InvitationSignIn, "sign-in", "Sign in"},
    CommandEntry{Command::ResendCode, "recovery-resend-code", "Send code again"},
    CommandEntry{Command::InvitationResendCode, "resend-code", "Send code again"},
    CommandEntry{Command::ChangeEmail, "recovery-change-email", "Change email"},
    CommandEntry{Command::InvitationChangeEmail, "change-email", "Change email"},
    CommandEntry{Command::RecoverCredentials, "recover-credentials", "Recover private data"},
    CommandEntry{Command::RequestEnrolledDevice, "request-enrolled-device",
                 "Use an enrolled device"},
    CommandEntry{Command::DeferRecovery, "defer-recovery", "Continue with this invitation"},
    CommandEntry{Command::CopyRecovery, "copy-recovery", "Copy recovery secret"},
    CommandEntry{Command::SaveRecovery, "save-recovery", "I’ve saved my recovery secret"},
    CommandEntry{Command::PrepareRecovery, "prepare-recovery", "Retry preparing recovery secret"},
    CommandEntry{Command::RetryRecoveryBackup, "retry-recovery-backup", "Retry backup"},
    CommandEntry{Command::OpenDeviceApproval, "open-device-approval", "Approve another device"},
    CommandEntry{Command::RecoveryReturnInvitation, "recovery-return-invitation",
                 "Continue invitation"},
    CommandEntry{Command::RetryRecovery, "retry-recovery", "Retry"},
    CommandEntry{Command::SaveDisplayName, "save-display-name", "Save display name"},
    CommandEntry{Command::CancelDisplayName, "cancel-display-name", "Cancel"},
    CommandEntry{Command::EditDisplayName, "edit-display-name", "Edit display name"},
    CommandEntry{Command::CancelDeviceRecovery, "cancel-device-recovery", "Cancel request"},
    CommandEntry{Command::RetryDeviceCancel, "retry-device-cancel", "Retry cancellation"},
    CommandEntry{Command::CopyDeviceCode, "copy-device-code", "Copy device code"},
    CommandEntry{Command::BeginDeviceRecovery, "begin-device-recovery", "Request code"},
    CommandEntry{Command::InspectDevice, "inspect-device-recovery", "Inspect device"},
    CommandEntry{Command::ApproveDeviceRecovery, "approve-device-recovery", "Approve this device"},
};

// The table row of `command`. The rows are in enumeration order, which the
// static_assert below keeps true.
[[nodiscard]] constexpr const CommandEntry& command_entry(Command command) {
  return kCommands[static_cast<std::size_t>(command)];
}

// The command of a control identifier, if it names one.
[[nodiscard]] constexpr std::optional<Command> command_of(std::string_view id) {
  for (const CommandEntry& entry : kCommands) {
    if (entry.id == id) return entry.command;
  }
  return std::nullopt;
}

namespace detail {
constexpr bool commands_in_order_and_unique() {
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    if (static_cast<std::size_t>(kCommands[i].command) != i) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kCommands[j].id == kCommands[i].id) return false;
    }
  }
  return static_cast<std::size_t>(Command::ApproveDeviceRecovery) + 1 == kCommands.size();
}
}  // namespace detail
static_assert(detail::commands_in_order_and_unique(),
              "kCommands rows follow Command, one identifier each");

}  // namespace tovanel::desktop
