/*
 * Computes a request's admission cost by looking up its operation's wire name in kCostTable at
 * compile time and applying that entry's rule, with every addition and multiplication checked so
 * an overflow yields nullopt, like an unlisted operation.
 */
#include "desktop/workers/request_cost.h"

#include <string>
#include <type_traits>

#include "desktop/workers/first_text.h"

namespace tovanel::desktop::worker_queue {

namespace {

constexpr std::optional<CostRule> rule_for(std::string_view op) {
  for (const CostEntry& entry : kCostTable) {
    if (entry.op == op) return entry.rule;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> add(std::optional<std::uint64_t> a, std::uint64_t b) {
  // A missing left side propagates, so chained adds stay nullopt once any step overflowed; e.g. a
  // = UINT64_MAX - 5 and b = 6 fails.
  if (!a || b > UINT64_MAX - *a) return std::nullopt;
  return *a + b;
}

std::optional<std::uint64_t> multiply(std::uint64_t a, std::uint64_t b) {
  // A zero a cannot overflow and would divide by zero in the check.
  if (a != 0 && b > UINT64_MAX / a) return std::nullopt;
  return a * b;
}

}  // namespace

std::optional<std::uint64_t> admission_cost(const node::Request& request) {
  return std::visit(
      []<class Op>(const Op& op) -> std::optional<std::uint64_t> {
        constexpr std::optional<CostRule> rule = rule_for(Op::kWire);
        // Operations missing from kCostTable are not admitted.
        if constexpr (!rule) {
          return std::nullopt;
        } else if constexpr (*rule == CostRule::Base) {
          return kBaseCost;
        } else if constexpr (*rule == CostRule::FirstText) {
          return add(kBaseCost, first_text(op).capacity());
        } else if constexpr (*rule == CostRule::VersionAndGrants) {
          auto grants = multiply(kGrantCost, op.grants.size());
          if (!grants) return std::nullopt;
          return add(add(kBaseCost, op.version.capacity()), *grants);
        } else {
          static_assert(std::is_same_v<Op, node::Input>);
          return add(add(kBaseCost, op.session.capacity()), op.data.capacity());
        }
      },
      request);
}

}  // namespace tovanel::desktop::worker_queue
