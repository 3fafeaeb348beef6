#include "node/readiness.h"

#include <poll.h>

#include <cerrno>

namespace tovanel::node::readiness {

ipc::Result<Readable> wait_readable(int fd, Clock::time_point deadline) {
  for (;;) {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return Readable::DeadlinePassed;
    // One millisecond more than the truncated time left, so that the wait
    // never ends just before the deadline and spins on a zero timeout.
    auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(wait_ms));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return ipc::os_failure(errno);
    }
    if (ready == 0) continue;
    if ((p.revents & POLLIN) != 0) return Readable::Yes;
    return ipc::failure("descriptor stopped being readable while waiting on it");
  }
}

}  // namespace tovanel::node::readiness
