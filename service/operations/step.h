// The result of handling one request: a reply now, or a hold until the store
// changes (a change wait, or a log read that asked for lines not yet
// written). A held request is handled again after every committed change;
// when its deadline passes first, `on_deadline` is sent instead.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "service/base/outcome.h"

namespace tovanel::service {

using SteadyClock = std::chrono::steady_clock;

struct Hold {
  std::optional<SteadyClock::time_point> deadline;
  std::string on_deadline;  // the reply sent when the deadline passes
};

using Step = std::variant<Outcome, Hold>;

}  // namespace tovanel::service
