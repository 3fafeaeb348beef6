#include "service/network/network_interest.h"

#include "service/account/account_operations.h"
#include "service/shared_sessions.h"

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

const std::array<SettleStep, 4> kSettleSteps = {{
    {true, &AccountOperations::adopt_account},
    {true, &AccountOperations::start_recovering},
    {false, &AccountOperations::install_approved_key},
    {true, &AccountOperations::finish_recovering},
}};

}  // namespace tovanel::service::network_interest
