#include "service/operations/network_interest.h"

#include <array>

#include "service/operations/device_approval_operations.h"
#include "service/operations/shared_sessions.h"
#include "service/operations/sign_in_operations.h"

namespace tovanel::service::network_interest {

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
  return true;
}

std::span<const SettleStep> settle_steps() {
  static constexpr std::array kSteps = {
      SettleStep{true, &SignInOperations::adopt_account},
      SettleStep{true, &DeviceApprovalOperations::start_recovering},
      SettleStep{false, &DeviceApprovalOperations::install_approved_key},
      SettleStep{true, &DeviceApprovalOperations::finish_recovering},
  };
  return kSteps;
}

}  // namespace tovanel::service::network_interest
