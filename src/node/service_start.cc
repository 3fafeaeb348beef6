/*
 * Makes sure a compatible service answers on a profile's socket and launches the installed
 * executable when it does not. endpoint connects to the socket and passes a connected socket to
 * probe_connected, which uses service_process::Peer to name the answering process and compare its
 * build id with the installed file. ensure_into then works through the steps in order: check the
 * testing profile, probe, check the executable, take the launch lock, probe again, stop an old
 * build, spawn the child, read its readiness line, and probe a last time. start_local_service
 * finds the executable beside this program and reaps any launched child on a detached thread.
 */
#include "node/service_start.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "node/ipc/socket.h"
#include "node/ipc/transport.h"
#include "node/ipc/unique_fd.h"
#include "node/testing_profile.h"
#include "trace/src/trace.h"

// The caller's environment, copied into the child's environment by spawn_service.
extern char** environ;

namespace tovanel::node::service_start {

namespace {

namespace fs = std::filesystem;
using ipc::Result;
using ipc::UniqueFd;

// A failure that means the connection broke while probing is taken as
// "nothing usable listens"; every other failure fails the probe.
Result<Probe> absent_if_broken(ipc::Error error) {
  if (error.is_broken_connection()) return Probe{ProbeState::Absent, std::nullopt};
  return tl::unexpected(std::move(error));
}

Result<Probe> probe_connected(int socket, const fs::path& executable) {
  // The account check comes first, so a peer under another account is turned away before /proc is
  // read for it.
  if (auto same = ipc::verify_peer(socket); !same) return absent_if_broken(same.error());
  struct stat st {};
  if (::stat(executable.c_str(), &st) != 0) {
    // No installed executable to compare with: only the protocol decides.
    if (auto ok = ipc::check_protocol(socket); !ok) return absent_if_broken(ok.error());
    return Probe{ProbeState::Ready, std::nullopt};
  }
  // Not knowing who answers is never taken for absence.
  auto peer = service_process::Peer::capture(socket);
  if (!peer) return tl::unexpected(peer.error());
  // The protocol answer is taken here but used only when the build matches; a process of another
  // build is replaced whatever it answered.
  auto protocol = ipc::check_protocol(socket);
  auto same_build = peer->matches(executable);
  // Only an error marked as a broken connection becomes Absent; a failure to open or read the
  // installed file fails the probe.
  if (!same_build) return absent_if_broken(same_build.error());
  if (*same_build) {
    if (!protocol) return absent_if_broken(protocol.error());
    return Probe{ProbeState::Ready, std::move(*peer)};
  }
  // Another build: replaced whatever its protocol answer was, provided it
  // is a separate service process.
  if (auto separate = peer->require_service(); !separate) return absent_if_broken(separate.error());
  return Probe{ProbeState::Replace, std::move(*peer)};
}

// The spawn attributes and file actions, released however the spawn ends.
struct SpawnActions {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  SpawnActions() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnActions() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

// Moves a descriptor above the standard streams, so that redirecting the
// child's standard streams can never overwrite it (a process started with a
// closed standard stream hands out 0, 1 or 2 for new descriptors).
Result<UniqueFd> above_standard_streams(UniqueFd fd) {
  // A descriptor already at 3 or above is returned unchanged.
  if (fd.get() > STDERR_FILENO) return fd;
  // F_DUPFD_CLOEXEC takes the lowest free descriptor from 3 up and marks it close-on-exec.
  UniqueFd moved(::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
  if (!moved.valid()) return ipc::os_failure(errno);
  return moved;
}

Result<LaunchedService> spawn_service(const fs::path& executable, const fs::path& profile,
                                      int ready_channel, int log) {
  SpawnActions spawn;
  // The child reads nothing: its standard input is /dev/null.
  int rc = posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // A dup2 target does not carry close-on-exec, so the child's standard output and error stay open
  // across exec while the close-on-exec originals close.
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&spawn.actions, ready_channel, STDOUT_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&spawn.actions, log, STDERR_FILENO);
  // The service starts clean: no blocked or ignored signals inherited from
  // the caller's threads, and a session of its own, so that a terminal's
  // interrupt aimed at the program that started it does not reach it.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&spawn.attributes, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&spawn.attributes, &all);
  if (rc == 0) {
    rc = posix_spawnattr_setflags(
        &spawn.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  }
  // The posix_spawn functions return an error number instead of setting errno, which is why rc is
  // passed on rather than errno.
  if (rc != 0) return ipc::os_failure(rc);

  static constexpr std::string_view kProfileVariable = "TOVANEL_PROFILE=";
  std::string profile_entry = std::string(kProfileVariable) + profile.native();
  std::vector<char*> environment;
  // Any inherited TOVANEL_PROFILE entry is dropped and one for `profile` is added at the end, so
  // the child sees exactly one; profile "/srv/p" gives "TOVANEL_PROFILE=/srv/p".
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with(kProfileVariable)) continue;
    environment.push_back(*entry);
  }
  environment.push_back(profile_entry.data());
  environment.push_back(nullptr);
  std::string program = executable.native();
  // argv holds only the program path; the service gets no other arguments.
  std::array<char*, 2> arguments{program.data(), nullptr};

  pid_t pid = 0;
  // The path is used exactly as given, with no PATH search.
  rc = ::posix_spawn(&pid, program.c_str(), &spawn.actions, &spawn.attributes, arguments.data(),
                     environment.data());
  if (rc != 0) return ipc::os_failure(rc);
  return LaunchedService(pid);
}

Result<void> take_launch_lock(int lock) {
  // LOCK_NB means this never waits. EINTR retries, and EWOULDBLOCK (another holder) goes back to
  // ensure_into. The lock stays held as long as the lock descriptor is open.
  while (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return ipc::os_failure(errno);
  }
  return {};
}

std::string could_not_start(const std::string& cause) {
  return "Tovanel could not start: " + cause +
         ". Reopen the app to retry; your local data is retained.";
}

}  // namespace

// "/srv/p" gives "/srv/p.launch.lock", a sibling of the profile rather than a file inside it.
fs::path launch_lock_path(const fs::path& resolved_profile) {
  return fs::path(resolved_profile.native() + ".launch.lock");
}

// Example: "data/p/" is trimmed to "data/p" and gives "data/p.service.log"; "." and "/" have no
// usable file name, so a resolved "/srv/p" gives "/srv/p.service.log".
fs::path service_log_path(const fs::path& profile, const fs::path& resolved_profile) {
  std::string text = profile.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  fs::path base(text);
  fs::path name = base.filename();
  if (name.empty() || name == "." || name == "..") base = resolved_profile;
  return base.replace_extension("service.log");
}

Result<Probe> endpoint(const fs::path& profile, const fs::path& executable) {
  // ENOENT (no socket file) and ECONNREFUSED (nobody listening) mean Absent; any other connect
  // error fails the probe.
  auto socket = ipc::open_stream_socket(ipc::Blocking::NonBlocking);
  if (!socket) return tl::unexpected(socket.error());
  auto address = ipc::socket_address(ipc::endpoint_path(profile));
  if (!address) return tl::unexpected(address.error());
  if (auto connected = ipc::connect_socket(socket->get(), *address); !connected) {
    int code = connected.error().os_code();
    if (code == ENOENT || code == ECONNREFUSED) return Probe{ProbeState::Absent, std::nullopt};
    return tl::unexpected(connected.error());
  }
  return probe_connected(socket->get(), executable);
}

Result<void> read_ready(int channel, Clock::time_point deadline) {
  // Exactly as many bytes as kReadyLine has are read, and the content is compared only once all
  // have arrived; a line that comes as 10 and then 5 bytes takes two passes.
  std::array<char, kReadyLine.size()> line{};
  std::size_t got = 0;
  while (got < line.size()) {
    // The remaining time is worked out again before every receive, so partial reads and EINTR
    // retries cannot run past the deadline.
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return ipc::failure("service readiness deadline expired");
    auto limit = std::chrono::duration_cast<std::chrono::microseconds>(left);
    if (auto r = ipc::set_time_limit(channel, ipc::Direction::Receive, limit); !r) return r;
    ssize_t n = ::recv(channel, line.data() + got, line.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ipc::os_failure(errno);
    }
    // End of stream: every write end is closed, meaning the child exited or closed its standard
    // output before sending the line.
    if (n == 0) return ipc::failure("service exited before readiness");
    got += static_cast<std::size_t>(n);
  }
  if (std::string_view(line.data(), line.size()) != kReadyLine) {
    return ipc::failure("invalid local service readiness result");
  }
  return {};
}

namespace {

// ensure's steps; `launched` receives the child as soon as it is spawned.
Result<void> ensure_into(const fs::path& profile, const fs::path& executable,
                         std::optional<LaunchedService>& launched,
                         std::optional<service_process::Peer>& ready) {
  // The testing-profile check runs before anything touches the socket or the disk.
  auto credentials = testing_profile::from_environment();
  if (!credentials) return ipc::failure(credentials.error());
  if (auto valid = testing_profile::validate(profile, *credentials); !valid) {
    return ipc::failure(valid.error());
  }

  auto probe = endpoint(profile, executable);
  if (!probe) return tl::unexpected(probe.error());
  // A ready service is accepted without the lock, and nothing is created on disk.
  if (probe->state == ProbeState::Ready) {
    ready = std::move(probe->peer);
    return {};
  }

  struct stat st {};
  // The executable has to be a regular file, and this is checked only once a launch may be needed.
  if (::stat(executable.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return ipc::failure(kInstallationIncomplete);
  }

  std::error_code ec;
  // The directory is created first because canonical fails on a path that does not exist.
  fs::create_directories(profile, ec);
  if (ec) return ipc::os_failure(ec.value());
  const fs::path resolved = fs::canonical(profile, ec);
  if (ec) return ipc::os_failure(ec.value());
  // The lock sits beside the resolved profile, so different spellings of one profile share a lock;
  // O_CLOEXEC keeps the spawned service from inheriting it.
  UniqueFd lock(::open(launch_lock_path(resolved).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.valid()) return ipc::os_failure(errno);
  if (auto locked = take_launch_lock(lock.get()); !locked) {
    if (locked.error().os_code() != EWOULDBLOCK) return tl::unexpected(locked.error());
    // Another launcher holds the lock: its service may be up already.
    auto again = endpoint(profile, executable);
    if (!again) return tl::unexpected(again.error());
    if (again->state == ProbeState::Ready) {
      ready = std::move(again->peer);
      return {};
    }
    return ipc::failure(kAlreadyStarting);
  }

  // Probing again under the lock catches a service that another launcher finished between the
  // first probe and the lock.
  probe = endpoint(profile, executable);
  if (!probe) return tl::unexpected(probe.error());
  if (probe->state == ProbeState::Ready) {
    ready = std::move(probe->peer);
    return {};
  }
  if (probe->state == ProbeState::Replace) {
    trace::Span span("service.replace_exit");
    // Sends SIGTERM through the pidfd and waits up to kStopTimeLimit (3 s); if the old service
    // will not stop, nothing is launched.
    if (auto stopped = probe->peer->stop(kStopTimeLimit); !stopped) {
      return tl::unexpected(stopped.error());
    }
  }
  probe.value().peer.reset();

  UniqueFd log(::open(service_log_path(profile, resolved).c_str(),
                      O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (!log.valid()) return ipc::os_failure(errno);
  auto log_fd = above_standard_streams(std::move(log));
  if (!log_fd) return tl::unexpected(log_fd.error());
  std::array<int, 2> pair{-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair.data()) != 0) {
    return ipc::os_failure(errno);
  }
  const UniqueFd ready_channel(pair[0]);
  auto child_end = above_standard_streams(UniqueFd(pair[1]));
  if (!child_end) return tl::unexpected(child_end.error());

  auto child = spawn_service(executable, profile, child_end->get(), log_fd->get());
  // Only the child may hold the write end now: its exit must end the stream.
  child_end->reset();
  log_fd->reset();
  if (!child) return tl::unexpected(child.error());
  // The child is recorded before the wait, so a readiness failure still hands it to the caller to
  // collect.
  launched.emplace(std::move(*child));

  if (auto line = read_ready(ready_channel.get(), Clock::now() + kReadyTimeLimit); !line) {
    return ipc::failure(could_not_start(line.error().message()));
  }

  // The last probe has to find a Ready service; Absent or Replace here both give
  // kExitedBeforeEndpoint.
  probe = endpoint(profile, executable);
  if (!probe) return tl::unexpected(probe.error());
  if (probe->state != ProbeState::Ready) return ipc::failure(kExitedBeforeEndpoint);
  trace::mark("ui.service_ready_received");
  ready = std::move(probe->peer);
  return {};
}

}  // namespace

Ensured ensure(const fs::path& profile, const fs::path& executable) {
  Ensured ensured;
  // launched and ready are filled in place by ensure_into, so a launched child is kept even when
  // outcome holds a failure.
  ensured.outcome = ensure_into(profile, executable, ensured.launched, ensured.ready);
  return ensured;
}

}  // namespace tovanel::node::service_start

namespace tovanel::node {

tl::expected<void, std::string> start_local_service(const std::filesystem::path& profile) {
  trace::Span span("ui.start_local_service");
  std::error_code ec;
  // /proc/self/exe gives this program's own path; the service executable is looked for in the same
  // directory.
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return tl::unexpected(ec.message());
  std::filesystem::path directory = program.parent_path();
  if (directory.empty()) return tl::unexpected(std::string("Missing application directory"));
  auto ensured =
      service_start::ensure(profile, directory / service_process::kServiceExecutableName);
  // This runs before the outcome check, so a child whose launch failed is reaped as well.
  if (ensured.launched) {
    // The service outlives this program as a rule; a waiting thread collects
    // it should it exit first (a crash, a stop), so that it never lingers as
    // a zombie of the desktop.
    std::thread([child = std::move(*ensured.launched)]() mutable { (void)child.wait(); }).detach();
  }
  if (!ensured.outcome) return tl::unexpected(ensured.outcome.error().message());
  return {};
}

}  // namespace tovanel::node
