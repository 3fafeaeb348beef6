// Notice of commits by other services: an inotify watch on the network's
// wake file, which every service writes after a commit that changed the
// network (Network::announce). The watch only says "look again"; what
// changed is read from the change log.
//
// The descriptor is non-blocking and close-on-exec, for the event loop's
// epoll set.
#pragma once

#include <filesystem>

#include "node/ipc/unique_fd.h"
#include "service/base/outcome.h"

namespace tovanel::service {

class NetworkWatch {
 public:
  // `wake_file` must exist (Network::open creates it).
  [[nodiscard]] static Result<NetworkWatch> open(const std::filesystem::path& wake_file);

  [[nodiscard]] int fd() const { return fd_.get(); }
  // Reads every pending event; true when at least one arrived (or the
  // event queue overflowed, which may hide one).
  [[nodiscard]] bool drain();

 private:
  explicit NetworkWatch(node::ipc::UniqueFd fd) : fd_(std::move(fd)) {}
  node::ipc::UniqueFd fd_;
};

}  // namespace tovanel::service
