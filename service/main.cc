// tovanel-service: the development service for one profile.
//
// Started by the launcher with TOVANEL_PROFILE set (and TOVANEL_NETWORK
// naming the network directory shared with other profiles, when not the
// default), standard output on the
// readiness channel and standard error appended to the service log. Writes
// the readiness line once it listens and never writes to standard output
// again; exits 0 after SIGTERM, 1 when it cannot start (another service
// answers, the store cannot be opened).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "node/profile.h"
#include "service/base/service_log.h"
#include "service/server/event_loop.h"
#include "service/server/service.h"
#include "service/server/service_socket.h"

namespace {

using namespace tovanel;

// Many held change waits are many descriptors: use what the system allows.
void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 65536);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

bool announce_ready() {
  static constexpr char kReady[] = "{\"ready\":true}\n";
  std::size_t off = 0;
  while (off < sizeof kReady - 1) {
    ssize_t n = ::write(STDOUT_FILENO, kReady + off, sizeof kReady - 1 - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  // Nothing may reach the readiness channel after the line: standard output
  // becomes the null device.
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  return true;
}

constexpr base::ProgramUsage kUsage{
    .name = "tovanel-service",
    .operands = {},
    .description =
        "The development Tovanel service for one profile. tovanel and tovanel-mcp start it\n"
        "from their own directory when none answers; it listens on the profile's socket,\n"
        "writes its readiness line to standard output and its log to standard error, and\n"
        "runs until SIGTERM.\n"
        "\n"
        "Environment: TOVANEL_PROFILE names the profile directory.",
};

int fail_start(const std::string& message) {
  service::log_line("cannot start: " + message);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Asking for help or the version never starts a service.
  std::vector<std::string> operands;
  if (auto status = base::answer_command_line(argc, argv, kUsage, operands)) return *status;

  std::signal(SIGPIPE, SIG_IGN);
  // Everything the service creates in the profile is private to the user.
  ::umask(0077);
  // Termination signals arrive through the event loop, never in the middle
  // of a store transaction.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  raise_descriptor_limit();

  const std::filesystem::path profile = node::profile_path();
  service::log_line("starting for " + profile.string() + " (pid " + std::to_string(::getpid()) +
                    ")");

  auto socket = service::ServiceSocket::listen(profile);
  if (!socket) return fail_start(socket.error());
  auto svc = service::Service::open(profile, node::network_path());
  if (!svc) return fail_start(svc.error());
  auto loop = service::EventLoop::create(*socket, (*svc)->dispatcher(), (*svc)->clock(),
                                         ::geteuid(), &(*svc)->network());
  if (!loop) return fail_start(loop.error());
  if (!announce_ready()) return fail_start("the readiness channel is closed");
  service::log_line("ready on " + socket->path().string());

  auto ran = loop->run();
  if (!ran) {
    service::log_line("stopped after a failure: " + ran.error());
    return 1;
  }
  service::log_line("stopped");
  return 0;
}
