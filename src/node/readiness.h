// Waiting, with a deadline, for a descriptor to become readable.
#pragma once

#include <chrono>

#include "node/ipc/error.h"

namespace tovanel::node::readiness {

using Clock = std::chrono::steady_clock;

enum class Readable : unsigned char { Yes, DeadlinePassed };

// Waits until `fd` is readable or `deadline` passes. Interrupted waits are
// repeated. A wake-up that reports only hang-up or an error condition, with
// nothing to read, fails with "descriptor stopped being readable while
// waiting on it"; other wait errors are the system's.
[[nodiscard]] ipc::Result<Readable> wait_readable(int fd, Clock::time_point deadline);

}  // namespace tovanel::node::readiness
