/*
 * Collects a started child's exit through waitpid, retrying calls interrupted by a signal, and
 * keeps the first status collected in status_; later try_wait or wait calls, in any order, return
 * that status.
 */
#include "node/launched_service.h"

#include <sys/wait.h>

#include <cerrno>

namespace tovanel::node {

ipc::Result<std::optional<int>> LaunchedService::try_wait() {
  if (status_) return status_;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return ipc::os_failure(errno);
  if (got == 0) return std::optional<int>();
  status_ = status;
  return status_;
}

ipc::Result<int> LaunchedService::wait() {
  if (status_) return *status_;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return ipc::os_failure(errno);
  status_ = status;
  return status;
}

}  // namespace tovanel::node
