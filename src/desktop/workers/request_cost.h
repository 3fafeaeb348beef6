// What admitting a request costs against the 2 MiB request budget, and
// which requests the request queue accepts at all.
//
// A request costs a fixed 136 bytes (its share of the queue's bookkeeping)
// plus the allocated size of the texts and data it drags along, so that the
// byte budget bounds both the number of small requests and the memory of
// large ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "node/request.h"

namespace tovanel::desktop::worker_queue {

inline constexpr std::uint64_t kBaseCost = 136;
inline constexpr std::uint64_t kGrantCost = 17;

enum class CostRule : std::uint8_t {
  // The base alone.
  Base,
  // The base plus the allocated size of the operation's first text member.
  FirstText,
  // select-personal-volumes: the base, its `version`, and 17 per grant.
  VersionAndGrants,
  // input: the base, its `session` and its `data`.
  SessionAndData,
};

struct CostEntry {
  std::string_view op;
  CostRule rule;
};

// Every operation the request queue accepts, by wire name.
inline constexpr CostEntry kCostTable[] = {
    {"status", CostRule::Base},
    {"prepare-sign-in", CostRule::Base},
    {"device-recovery-status", CostRule::Base},
    {"cancel-device-recovery", CostRule::Base},
    {"recovery-status", CostRule::Base},
    {"prepare-recovery", CostRule::Base},
    {"save-recovery", CostRule::Base},
    {"start-sync", CostRule::Base},
    {"transfer-status", CostRule::Base},
    {"cancel-transfer", CostRule::Base},
    {"set-display-name", CostRule::FirstText},
    {"request-code", CostRule::FirstText},
    {"sign-in", CostRule::FirstText},
    {"begin-device-recovery", CostRule::FirstText},
    {"inspect-device-recovery", CostRule::FirstText},
    {"approve-device-recovery", CostRule::FirstText},
    {"recover-credentials", CostRule::FirstText},
    {"start-join", CostRule::FirstText},
    {"start-run", CostRule::FirstText},
    {"preview-invitation", CostRule::FirstText},
    {"watch-invitation", CostRule::FirstText},
    {"resume-invitation", CostRule::FirstText},
    {"pause-invitation", CostRule::FirstText},
    {"personal-volumes", CostRule::FirstText},
    {"check-updates", CostRule::FirstText},
    {"run", CostRule::FirstText},
    {"stop", CostRule::FirstText},
    {"frame", CostRule::FirstText},
    {"select-personal-volumes", CostRule::VersionAndGrants},
    {"input", CostRule::SessionAndData},
};

// The cost of admitting `request`, or nullopt when the queue does not take
// its operation or the cost does not fit 64 bits.
[[nodiscard]] std::optional<std::uint64_t> admission_cost(const node::Request& request);

}  // namespace tovanel::desktop::worker_queue
