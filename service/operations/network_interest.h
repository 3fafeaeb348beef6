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
// in order, each in transactions of its own, so that a service stopped
// between two resumes at the next start. `due`, a read outside any
// transaction, tells whether the step has anything to do; only then does
// it run, in a profile transaction, and in a network write transaction too
// when `network` (the steps that only read the network never take its
// lock). A step run when not due does nothing.
struct SettleStep {
  bool network;
  Result<bool> (*due)(Context&);
  Outcome (*run)(Context&);
};

[[nodiscard]] std::span<const SettleStep> settle_steps();

}  // namespace tovanel::service::network_interest
