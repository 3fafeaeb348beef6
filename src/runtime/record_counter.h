#pragma once

#include <cstdint>
#include <optional>

#include "runtime/wire_format.h"

namespace tovanel::runtime {

// The one budget of steps a view may spend: each record, each menu entry and
// each autocomplete entry takes one, 2048 in all. Sharing the budget bounds
// the size of the decoded tree, however the bytes are split among records.
class RecordCounter {
 public:
  // Takes one step and returns its index (the counter's old value), or
  // nothing, without counting, when the budget is spent.
  [[nodiscard]] std::optional<std::uint32_t> take() {
    if (value_ >= wire::kMaxSteps) return std::nullopt;
    return value_++;
  }
  [[nodiscard]] std::uint32_t value() const { return value_; }
  [[nodiscard]] std::uint32_t remaining() const { return wire::kMaxSteps - value_; }

 private:
  std::uint32_t value_ = 0;
};

}  // namespace tovanel::runtime
