// A service process that this process started. Holding the handle lets the
// caller collect the child's exit status later; dropping it neither stops
// nor waits for the service, which runs on by itself (until this process
// ends, an exited service it never collected stays a zombie).
#pragma once

#include <sys/types.h>

#include <optional>

#include "node/ipc/error.h"

namespace tovanel::node {

class LaunchedService {
 public:
  explicit LaunchedService(pid_t pid) : pid_(pid) {}

  LaunchedService(LaunchedService&&) noexcept = default;
  LaunchedService& operator=(LaunchedService&&) noexcept = default;
  LaunchedService(const LaunchedService&) = delete;
  LaunchedService& operator=(const LaunchedService&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }

  // The wait status when the child has exited (collecting it), nullopt while
  // it runs. Never blocks.
  [[nodiscard]] ipc::Result<std::optional<int>> try_wait();
  // Blocks until the child exits and returns its wait status.
  [[nodiscard]] ipc::Result<int> wait();

 private:
  pid_t pid_;
  std::optional<int> status_;
};

}  // namespace tovanel::node
