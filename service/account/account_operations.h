// Accounts on the network: sign-in by e-mail code, the display name, the
// recovery of the account key with a recovery secret, and device approval.
//
// Each profile is one device. A device signs in to an account (by e-mail
// address, with a code written to the service log); the account has an
// X25519 key pair whose private half the devices that hold it keep in their
// profiles. The first device of an account makes the key ("setup" until its
// recovery secret is saved); a device that signs in to an existing account
// is "locked" until it recovers the key with the secret or an enrolled
// device approves it.
//
// Replies (compact JSON, members in this order):
// - prepare-sign-in: {"sign_in_available":true}
// - request-code: {"code_sent":true}; sign-in: {"signed_in":true}
// - set-display-name: {"display_name":"<name>"}
// - recovery-status, save-recovery, recover-credentials:
//   {"kind":"locked"|"setup"|"ready","pending_save":<bool>}
// - prepare-recovery: {"secret":"XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"}
// - this device's recovery request (begin-device-recovery,
//   device-recovery-status, status's `device_recovery`):
//   {"kind":"waiting"|"approved"|"recovering","code":…,"expires_at":…,
//   "device_name":…}, then {"kind":"ready","pending_save":false}; or
//   {"kind":"canceled"}, {"kind":"expired"}; null when it never asked
// - another device's request (inspect-, approve-device-recovery):
//   {"kind":"waiting"|"approved"|"expired"|"canceled","device_name":…,
//   "expires_at":…}
#pragma once

#include <cstdint>
#include <string>

#include "json/writer.h"
#include "node/request.h"
#include "service/context.h"
#include "service/outcome.h"

namespace tovanel::service {

// A sign-in code is good for ten minutes and five wrong tries; a device
// recovery request for ten minutes.
inline constexpr std::int64_t kSignInCodeSeconds = 600;
inline constexpr std::int64_t kSignInAttempts = 5;
inline constexpr std::int64_t kDeviceRecoverySeconds = 600;

class AccountOperations {
 public:
  [[nodiscard]] static Outcome prepare_sign_in(Context& ctx, const node::PrepareSignIn& op);
  [[nodiscard]] static Outcome request_code(Context& ctx, const node::RequestCode& op);
  [[nodiscard]] static Outcome sign_in(Context& ctx, const node::SignIn& op);
  [[nodiscard]] static Outcome set_display_name(Context& ctx, const node::SetDisplayName& op);

  [[nodiscard]] static Outcome recovery_status(Context& ctx, const node::RecoveryStatus& op);
  [[nodiscard]] static Outcome prepare_recovery(Context& ctx, const node::PrepareRecovery& op);
  [[nodiscard]] static Outcome save_recovery(Context& ctx, const node::SaveRecovery& op);
  [[nodiscard]] static Outcome recover_credentials(Context& ctx, const node::RecoverCredentials& op);

  [[nodiscard]] static Outcome begin_device_recovery(Context& ctx,
                                                     const node::BeginDeviceRecovery& op);
  [[nodiscard]] static Outcome inspect_device_recovery(Context& ctx,
                                                       const node::InspectDeviceRecovery& op);
  [[nodiscard]] static Outcome approve_device_recovery(Context& ctx,
                                                       const node::ApproveDeviceRecovery& op);
  [[nodiscard]] static Outcome device_recovery_status(Context& ctx,
                                                      const node::DeviceRecoveryStatus& op);
  [[nodiscard]] static Outcome cancel_device_recovery(Context& ctx,
                                                      const node::CancelDeviceRecovery& op);

  // The members `enrolled` and `account_profile` of the status record,
  // written into an open object.
  [[nodiscard]] static Result<void> write_status(Context& ctx, json::Writer& w);
  // The value of the status record's `device_recovery`.
  [[nodiscard]] static Result<void> write_device_recovery(Context& ctx, json::Writer& w);

  // Settling the profile with the network, in steps that each commit on
  // their own so that a service killed between them resumes where it
  // stopped: adopt the network account as the profile's account; move an
  // approved request to "recovering"; install the account key it carries;
  // mark it "ready".
  [[nodiscard]] static Outcome adopt_account(Context& ctx);
  [[nodiscard]] static Outcome start_recovering(Context& ctx);
  [[nodiscard]] static Outcome install_approved_key(Context& ctx);
  [[nodiscard]] static Outcome finish_recovering(Context& ctx);
};

}  // namespace tovanel::service
