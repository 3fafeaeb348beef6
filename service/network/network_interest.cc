/*
 * Decides which network changes matter to this service and lists the account steps to run for
 * them.
 */
#include "service/network/network_interest.h"

#include <array>

#include "service/account/account_operations.h"

namespace tovanel::service::network_interest {

bool concerns(const Context& ctx, const NetworkChange& change) {
  // An entry with no scope concerns anyone. Account and Device entries match when their key equals
  // the Id text. A Session entry reaches the final return and also counts as concerning.
  if (!change.scope) return true;
  switch (*change.scope) {
    case ChangeScope::Account:
      return change.key == ctx.account.to_string();
    case ChangeScope::Device:
      return change.key == ctx.device.id.to_string();
  }
  return true;
}

std::span<const SettleStep> settle_steps() {
  // The settle steps, kept in this order.
  static constexpr std::array kSteps = {
      SettleStep{true, &AccountOperations::adopt_account},
      SettleStep{true, &AccountOperations::start_recovering},
      SettleStep{false, &AccountOperations::install_approved_key},
      SettleStep{true, &AccountOperations::finish_recovering},
  };
  return kSteps;
}

}  // namespace tovanel::service::network_interest
