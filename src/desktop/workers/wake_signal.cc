#include "desktop/workers/wake_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tovanel::desktop {

tl::expected<std::shared_ptr<WakeSignal>, std::string> WakeSignal::create() {
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return tl::unexpected(std::string(std::strerror(errno)));
  return std::shared_ptr<WakeSignal>(new WakeSignal(fd));
}

WakeSignal::~WakeSignal() {
  ::close(fd_);
}

void WakeSignal::raise() noexcept {
  const std::uint64_t one = 1;
  // The only failure of a non-blocking eventfd write is a counter at its
  // maximum (EAGAIN), which is still readable: the wake-up is not lost.
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void WakeSignal::clear() noexcept {
  std::uint64_t count = 0;
  // EAGAIN means it was not raised; nothing to do.
  while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

}  // namespace tovanel::desktop
