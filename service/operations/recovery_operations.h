// The recovery secret: a device that holds the account's private key backs
// it up on the network under a secret the person keeps (scrypt, then
// AES-256-GCM), and a device without the key restores it with the secret.
//
// Replies (compact JSON, members in this order):
// - recovery-status, save-recovery, recover-credentials:
//   {"kind":"locked"|"setup"|"ready","pending_save":<bool>}
// - prepare-recovery: {"secret":"XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"}
#pragma once

#include "node/request.h"
#include "service/base/outcome.h"
#include "service/operations/context.h"

namespace tovanel::service {

class RecoveryOperations {
 public:
  [[nodiscard]] static Outcome recovery_status(Context& ctx, const node::RecoveryStatus& op);
  [[nodiscard]] static Outcome prepare_recovery(Context& ctx, const node::PrepareRecovery& op);
  [[nodiscard]] static Outcome save_recovery(Context& ctx, const node::SaveRecovery& op);
  [[nodiscard]] static Outcome recover_credentials(Context& ctx,
                                                   const node::RecoverCredentials& op);
};

}  // namespace tovanel::service
