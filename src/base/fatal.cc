#include "base/fatal.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tovanel::base {

void fatal(std::string_view message) noexcept {
  char line_end = '\n';
  iovec parts[2] = {{const_cast<char*>(message.data()), message.size()}, {&line_end, 1}};
  // Nothing more can be done if standard error is gone too.
  while (::writev(STDERR_FILENO, parts, 2) < 0 && errno == EINTR) {
  }
  std::abort();
}

}  // namespace tovanel::base
