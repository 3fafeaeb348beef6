/*
 * Decides whether a committed network change matters to this service, and lists the ordered steps
 * the service runs to catch up. concerns compares a change's key against the context's account or
 * device id, or asks the shared sessions for session-scoped changes. A change with no scope always
 * concerns it. Each settle step pairs a due check with a run function. Adoption is due when the
 * signed-in account differs from the profile's account. Each recovery step is due when device
 * approval reports it as the next step.
 */
#include "service/operations/network_interest.h"

#include <array>

#include "service/operations/account_access.h"
#include "service/operations/device_approval_operations.h"
#include "service/operations/shared_sessions.h"
#include "service/operations/sign_in_operations.h"

namespace tovanel::service::network_interest {

namespace {

using RecoveryStep = DeviceApprovalOperations::RecoveryStep;

// The profile still acts as another account than the one signed in.
Result<bool> adoption_due(Context& ctx) {
  auto account = account_access::signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  // With no signed-in account there is nothing to adopt, and a signed-in account whose id equals
  // ctx.account also gives false.
  return *account && (*account)->id != ctx.account;
}

// One instantiation per recovery step, so each step's due check is a plain function pointer as
// SettleStep requires.
template <RecoveryStep Step>
Result<bool> recovery_due(Context& ctx) {
  auto next = DeviceApprovalOperations::next_recovery_step(ctx);
  if (!next) return tl::unexpected(next.error());
  return *next == Step;
}

}  // namespace

bool concerns(const Context& ctx, const NetworkChange& change) {
  if (!change.scope) return true;
  switch (*change.scope) {
    case ChangeScope::Account:
      return change.key == ctx.account.to_string();
    case ChangeScope::Device:
      return change.key == ctx.device.id.to_string();
    case ChangeScope::Session:
      return SharedSessions::concerns(ctx, change.key);
  }
  // Reached only for a scope value outside the three cases, which is treated like an unscoped
  // change.
  return true;
}

std::span<const SettleStep> settle_steps() {
  // The array is static, so the returned span stays valid after the call; the recovery steps run
  // Start, InstallKey, Finish.
  static constexpr std::array kSteps = {
      // Reads the network, writes the profile only.
      SettleStep{false, &adoption_due, &SignInOperations::adopt_account},
      SettleStep{true, &recovery_due<RecoveryStep::Start>,
                 &DeviceApprovalOperations::start_recovering},
      SettleStep{false, &recovery_due<RecoveryStep::InstallKey>,
                 &DeviceApprovalOperations::install_approved_key},
      SettleStep{true, &recovery_due<RecoveryStep::Finish>,
                 &DeviceApprovalOperations::finish_recovering},
  };
  return kSteps;
}

}  // namespace tovanel::service::network_interest
