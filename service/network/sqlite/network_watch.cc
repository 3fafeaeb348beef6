/*
 * Watches the wake file with a non-blocking inotify descriptor for modifications and finished
 * writes. drain() empties the queued events, ignores their contents, and reports whether there
 * were any.
 */
#include "service/network/sqlite/network_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace tovanel::service {

Result<NetworkWatch> NetworkWatch::open(const std::filesystem::path& wake_file) {
  node::ipc::UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd.valid()) {
    return fail("inotify: " + std::error_code(errno, std::system_category()).message());
  }
  if (::inotify_add_watch(fd.get(), wake_file.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0) {
    return fail("cannot watch " + wake_file.string() + ": " +
                std::error_code(errno, std::system_category()).message());
  }
  return NetworkWatch(std::move(fd));
}

bool NetworkWatch::drain() {
  // Events on one watched file carry no name: each is one header.
  alignas(inotify_event) std::array<char, 4096> buffer{};
  bool any = false;
  for (;;) {
    // Reads until the queue is empty: the descriptor is non-blocking, so an empty queue ends the
    // loop with a failed read instead of waiting.
    ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
    if (n > 0) {
      any = true;
      continue;
    }
    // A read interrupted by a signal is retried; any other failure, or end of data, ends the
    // drain.
    if (n < 0 && errno == EINTR) continue;
    return any;
  }
}

}  // namespace tovanel::service
