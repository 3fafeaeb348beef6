#pragma once

#include <string_view>

namespace tovanel::desktop {

// Stops the program after writing `message` and a line end to standard error.
// Only for conditions the program cannot continue from: a start-up resource
// that must exist, or a counter that has run out.
[[noreturn]] void fatal(std::string_view message) noexcept;

}  // namespace tovanel::desktop
