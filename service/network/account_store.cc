/*
 * Converts device recovery states to and from their stored names by scanning
 * kDeviceRecoveryStateNames.
 */
#include "service/network/account_store.h"

namespace tovanel::service {

std::string_view state_name(DeviceRecoveryState state) {
  for (const auto& n : kDeviceRecoveryStateNames) {
    if (n.state == state) return n.name;
  }
  // A state missing from the table gives an empty view.
  return {};
}

std::optional<DeviceRecoveryState> state_from_name(std::string_view name) {
  for (const auto& n : kDeviceRecoveryStateNames) {
    // The match is exact and case-sensitive: "approved" gives Approved, "Approved" gives nullopt.
    if (n.name == name) return n.state;
  }
  return std::nullopt;
}

}  // namespace tovanel::service
