// The process behind the service socket, identified by operating-system
// means only: its account, a pidfd (which names exactly one process instance
// and is never reused, unlike a pid), its executable's path and that
// executable's build id. Nothing the process says about itself is trusted.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>

#include "node/build_id.h"
#include "node/ipc/error.h"
#include "node/ipc/unique_fd.h"

namespace tovanel::node::service_process {

using Clock = std::chrono::steady_clock;

inline constexpr const char* kServiceExecutableName = "tovanel-service";
inline constexpr const char* kNotSeparateService =
    "The local endpoint is not a separate Tovanel service. It was left running; your data is "
    "unchanged.";
inline constexpr const char* kOldServiceDidNotStop =
    "The old Tovanel service did not stop. Your local data is retained; retry after it exits.";

enum class ServiceName : unsigned char { Other, Service };

class Peer {
 public:
  // Identifies the peer of a connected socket: checks its account (as
  // ipc::verify_peer), takes a pidfd for it, and reads its executable's path
  // and build id through /proc. The process is checked to be still alive
  // through the pidfd after /proc was read, so a recycled pid is never
  // trusted. A peer identity of the wrong size is "Invalid local service
  // process identity"; other failures are the system's or the executable
  // reader's (build_id.h).
  [[nodiscard]] static ipc::Result<Peer> capture(int socket);

  // Whether `executable`'s build id equals the peer's running executable's.
  // Failures are the executable reader's (or the system's when the file
  // cannot be opened).
  [[nodiscard]] ipc::Result<bool> matches(const std::filesystem::path& executable) const;

  // Succeeds only for a separate service process: its executable's file
  // name is exactly "tovanel-service", its pid is above 1 and is not this
  // process. Otherwise kNotSeparateService.
  [[nodiscard]] ipc::Result<void> require_service() const;

  // Asks exactly this process to terminate (SIGTERM through the pidfd) and
  // waits up to `limit` for it to exit. A process that is already gone
  // counts as stopped. Time running out: kOldServiceDidNotStop.
  [[nodiscard]] ipc::Result<void> stop(std::chrono::milliseconds limit) const;

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] int pidfd() const { return pidfd_.get(); }
  // The running executable's path; a file since removed or replaced is
  // named by the path it was started from.
  [[nodiscard]] const std::filesystem::path& executable() const { return executable_; }
  [[nodiscard]] const BuildId& build_id() const { return build_id_; }
  [[nodiscard]] ServiceName name() const { return name_; }

 private:
  Peer(ipc::UniqueFd pidfd, pid_t pid, std::filesystem::path executable, BuildId build_id)
      : pidfd_(std::move(pidfd)),
        pid_(pid),
        executable_(std::move(executable)),
        build_id_(build_id),
        name_(executable_.filename() == kServiceExecutableName ? ServiceName::Service
                                                               : ServiceName::Other) {}

  ipc::UniqueFd pidfd_;
  pid_t pid_;
  std::filesystem::path executable_;
  BuildId build_id_;
  ServiceName name_;
};

enum class Exit : unsigned char { Exited, DeadlinePassed };

// Waits until the process of `pidfd` has exited or `deadline` passes.
[[nodiscard]] ipc::Result<Exit> wait_exit(int pidfd, Clock::time_point deadline);

}  // namespace tovanel::node::service_process
