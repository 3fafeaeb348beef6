// Device approval: a device without the account's private key asks for it
// under a short code; an enrolled device that holds the key approves the
// request by sealing the key to the asking device's public key, and the
// asking device installs it when it settles with the network.
//
// Replies (compact JSON, members in this order):
// - this device's request (begin-device-recovery, device-recovery-status,
//   status's `device_recovery`):
//   {"kind":"waiting"|"approved"|"recovering","code":…,"expires_at":…,
//   "device_name":…}, then {"kind":"ready","pending_save":false}; or
//   {"kind":"canceled"}, {"kind":"expired"}; null when it never asked
// - another device's request (inspect-, approve-device-recovery):
//   {"kind":"waiting"|"approved"|"expired"|"canceled","device_name":…,
//   "expires_at":…}
#pragma once

#include <cstdint>

#include "json/writer.h"
#include "node/request.h"
#include "service/base/outcome.h"
#include "service/operations/context.h"

namespace tovanel::service {

// A device recovery request is good for ten minutes.
inline constexpr std::int64_t kDeviceRecoverySeconds = 600;

class DeviceApprovalOperations {
 public:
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

  // The value of the status record's `device_recovery`.
  [[nodiscard]] static Result<void> write_device_recovery(Context& ctx, json::Writer& w);

  // Settle steps, each committed on its own so that a service killed
  // between them resumes where it stopped: move an approved request to
  // "recovering"; install the account key it carries; mark it "ready".
  [[nodiscard]] static Outcome start_recovering(Context& ctx);
  [[nodiscard]] static Outcome install_approved_key(Context& ctx);
  [[nodiscard]] static Outcome finish_recovering(Context& ctx);

  // Which of the steps above this device's own request waits for, read
  // without a transaction: settling skips the others untouched.
  enum class RecoveryStep : unsigned char { None, Start, InstallKey, Finish };
  [[nodiscard]] static Result<RecoveryStep> next_recovery_step(Context& ctx);
};

}  // namespace tovanel::service
