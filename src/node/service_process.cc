#include "node/service_process.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "node/ipc/transport.h"
#include "node/readiness.h"
#include "trace/src/trace.h"

// Linux 6.5 and later hand out a pidfd of a socket's peer directly; older C
// library headers do not name the option yet.
#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace tovanel::node::service_process {

namespace {

// Direct system calls: the C library's pidfd wrappers are missing from
// older releases (and their header lacks C linkage in some).
int open_pidfd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
}

int signal_pidfd(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u));
}

constexpr const char* kInvalidIdentity = "Invalid local service process identity";
constexpr std::string_view kDeletedSuffix = " (deleted)";

ipc::Result<pid_t> peer_pid(int socket) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    return ipc::os_failure(errno);
  }
  if (length != sizeof(peer)) return ipc::failure(kInvalidIdentity);
  return peer.pid;
}

ipc::Result<ipc::UniqueFd> peer_pidfd(int socket, pid_t pid) {
  int fd = -1;
  socklen_t length = sizeof(fd);
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERPIDFD, &fd, &length) == 0) {
    ipc::UniqueFd owned(fd);
    if (length != sizeof(fd) || !owned.valid()) return ipc::failure(kInvalidIdentity);
    return owned;
  }
  if (errno != ENOPROTOOPT) return ipc::os_failure(errno);
  // Kernels before 6.5: open a pidfd by the pid the socket reported. The pid
  // could in principle have been reused in between; the liveness check in
  // capture() bounds the window to this call.
  ipc::UniqueFd owned(open_pidfd(pid));
  if (!owned.valid()) return ipc::os_failure(errno);
  return owned;
}

// The target of /proc/<pid>/exe. The kernel marks a file that was removed or
// replaced after the process started with " (deleted)"; the open file's
// link count tells that mark apart from a file really named that way.
ipc::Result<std::filesystem::path> executable_path(const std::string& link, int executable) {
  std::array<char, PATH_MAX + 1> buffer{};
  ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (n < 0) return ipc::os_failure(errno);
  if (static_cast<std::size_t>(n) >= buffer.size()) return ipc::os_failure(ENAMETOOLONG);
  std::string path(buffer.data(), static_cast<std::size_t>(n));
  struct stat st {};
  if (::fstat(executable, &st) != 0) return ipc::os_failure(errno);
  if (st.st_nlink == 0 && path.ends_with(kDeletedSuffix)) {
    path.resize(path.size() - kDeletedSuffix.size());
  }
  return std::filesystem::path(std::move(path));
}

}  // namespace

ipc::Result<Peer> Peer::capture(int socket) {
  if (auto same = ipc::verify_peer(socket); !same) return tl::unexpected(same.error());
  auto pid = peer_pid(socket);
  if (!pid) return tl::unexpected(pid.error());
  auto pidfd = peer_pidfd(socket, *pid);
  if (!pidfd) return tl::unexpected(pidfd.error());

  const std::string link = "/proc/" + std::to_string(*pid) + "/exe";
  // Opening the link gives the file the process runs, even when the path
  // now names another file.
  ipc::UniqueFd executable(::open(link.c_str(), O_RDONLY | O_CLOEXEC));
  if (!executable.valid()) return ipc::os_failure(errno);
  auto path = executable_path(link, executable.get());
  if (!path) return tl::unexpected(path.error());
  auto build_id = read_build_id(executable.get());
  if (!build_id) return tl::unexpected(build_id.error());

  // The pid is only reused once its process has been reaped; a pidfd that
  // still reaches its process now proves that /proc/<pid> above was it.
  if (signal_pidfd(pidfd->get(), 0) != 0) return ipc::os_failure(errno);
  return Peer(std::move(*pidfd), *pid, std::move(*path), *build_id);
}

ipc::Result<bool> Peer::matches(const std::filesystem::path& executable) const {
  trace::Span span("service.executable_identity");
  ipc::UniqueFd file(::open(executable.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return ipc::os_failure(errno);
  auto installed = read_build_id(file.get());
  if (!installed) return tl::unexpected(installed.error());
  return *installed == build_id_;
}

ipc::Result<void> Peer::require_service() const {
  if (name_ != ServiceName::Service || pid_ <= 1 || pid_ == ::getpid()) {
    return ipc::failure(kNotSeparateService);
  }
  return {};
}

ipc::Result<void> Peer::stop(std::chrono::milliseconds limit) const {
  if (auto ok = require_service(); !ok) return ok;
  const Clock::time_point deadline = Clock::now() + limit;
  if (signal_pidfd(pidfd_.get(), SIGTERM) != 0) {
    if (errno == ESRCH) return {};
    return ipc::os_failure(errno);
  }
  auto exited = wait_exit(pidfd_.get(), deadline);
  if (!exited) return tl::unexpected(exited.error());
  if (*exited == Exit::DeadlinePassed) return ipc::failure(kOldServiceDidNotStop);
  return {};
}

ipc::Result<Exit> wait_exit(int pidfd, Clock::time_point deadline) {
  // A pidfd becomes readable once its process has exited.
  auto readable = readiness::wait_readable(pidfd, deadline);
  if (!readable) return tl::unexpected(readable.error());
  return *readable == readiness::Readable::Yes ? Exit::Exited : Exit::DeadlinePassed;
}

}  // namespace tovanel::node::service_process
