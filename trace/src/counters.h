// A snapshot of the recorder's process-wide counters, for tests and the
// benchmark (for example to wait until everything recorded has been written).
// Reading it does not start the recorder.
#pragma once

#include <cstdint>

namespace tovanel::trace {

struct Counters {
  std::uint64_t next = 0;       // the id the next span will get
  std::uint64_t completed = 0;  // spans ended so far
  std::uint64_t dropped = 0;    // observations discarded so far
  std::uint64_t pending = 0;    // observations admitted and not yet written
};

[[nodiscard]] Counters counters() noexcept;

}  // namespace tovanel::trace
