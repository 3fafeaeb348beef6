/*
 * Writes the message and a newline to standard error, flushes it so the text is out, and then
 * aborts.
 */
#include "desktop/style/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace tovanel::desktop {

void fatal(std::string_view message) noexcept {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace tovanel::desktop
