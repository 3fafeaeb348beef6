// The one way a program stops on a condition it cannot continue from: a
// start-up resource or configuration that must exist, or a counter that has
// run out. Everything else is a failure value returned to the caller.
#pragma once

#include <string_view>

namespace tovanel::base {

// Writes `message` and a line end to standard error in one write, so the line
// is not interleaved with other threads' output, then aborts. Buffered
// standard output is not flushed. Safe to call from any thread; allocates
// nothing.
[[noreturn]] void fatal(std::string_view message) noexcept;

}  // namespace tovanel::base
