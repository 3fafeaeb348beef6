// Which changes committed by other services concern this one, and what it
// does about them before waking its own change waiters.
#pragma once

#include <span>

#include "service/network/network.h"
#include "service/operations/context.h"

namespace tovanel::service::network_interest {

// True when `change` may change a reply this service gives: its account's
// rows, this device's requests, the sessions it keeps or is invited to.
// Entries of unknown scope concern everyone.
[[nodiscard]] bool concerns(const Context& ctx, const NetworkChange& change);

// One step of bringing this profile up to date with the network. Steps run
// in order, each in transactions of its own (the network's too when
// `network`), so that a service stopped between two resumes at the next
// start. Each step does nothing when there is nothing to do.
struct SettleStep {
  bool network;
  Outcome (*run)(Context&);
};

[[nodiscard]] std::span<const SettleStep> settle_steps();

}  // namespace tovanel::service::network_interest
