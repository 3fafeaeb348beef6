// Test fixture for everything that talks to a (fake) local service: a
// private temporary root with a profile directory, installation of the fake
// service executables under any name, fakes started directly, environment
// settings undone after the test, and every fake that ever started for the
// profile killed and collected at the end.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "node/ipc/socket.h"

extern char** environ;

namespace tovanel::node::testing_support {

namespace fs = std::filesystem;

// The two builds of the fake service (same source, different build ids).
inline const fs::path kFakeBuildA = TOVANEL_FAKE_SERVICE_A;
inline const fs::path kFakeBuildB = TOVANEL_FAKE_SERVICE_B;

class ServiceFixture : public testing::Test {
 protected:
  void SetUp() override {
    // Short on purpose: socket paths must fit 108 bytes.
    std::string pattern = "/tmp/tvn-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    profile_ = root_ / "p";
    fs::create_directories(profile_);
  }

  void TearDown() override {
    for (auto it = saved_env_.rbegin(); it != saved_env_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
    stop_all();
    // A process that was just killed may still be letting go of its files;
    // try again rather than leave the directory behind.
    std::error_code ec;
    for (int attempt = 0;
         attempt < 5 && fs::remove_all(root_, ec) == static_cast<std::uintmax_t>(-1); ++attempt) {
      ::usleep(10'000);
    }
  }

  // Kills every fake started so far for the profile and waits until each
  // has exited, so that none still accepts connections on the profile's
  // socket. A fake the server under test launched is not this process's
  // child: its exit is seen through a pidfd (for at most 5 s).
  void stop_all() {
    for (pid_t pid : launches()) {
      const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
      ::kill(pid, SIGKILL);
      int status = 0;
      pid_t waited = -1;
      while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
      }
      if (waited < 0 && pidfd >= 0) {
        pollfd exited{pidfd, POLLIN, 0};
        while (::poll(&exited, 1, 5000) < 0 && errno == EINTR) {
        }
      }
      if (pidfd >= 0) ::close(pidfd);
    }
    std::error_code ec;
    fs::remove(profile_ / "fake-launches", ec);
  }

  // Copies a fake build to `where` (parents created), executable.
  fs::path install(const fs::path& build, const fs::path& where) {
    fs::create_directories(where.parent_path());
    fs::copy_file(build, where, fs::copy_options::overwrite_existing);
    fs::permissions(where, fs::perms(0755));
    return where;
  }

  // Sets an environment variable of this process until the test ends.
  void set_env(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  // Starts `executable` as a service for the profile, with `settings` added
  // to the environment, and waits for its readiness line.
  pid_t start_fake(const fs::path& executable, const std::vector<std::string>& settings = {}) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
    std::vector<std::string> storage = settings;
    storage.push_back("TOVANEL_PROFILE=" + profile_.string());
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    for (auto& s : storage) env.push_back(s.data());
    env.push_back(nullptr);
    std::string program = executable.string();
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    std::string line;
    char c = 0;
    while (rc == 0 && line.size() < 64 && ::read(pipe_fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(pipe_fds[0]);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(line, R"({"ready":true})");
    return pid;
  }

  // Process ids of every fake that started for the profile, in order.
  std::vector<pid_t> launches() const {
    std::vector<pid_t> pids;
    std::ifstream in(profile_ / "fake-launches");
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
  }

  // Whether `pid`, a child of this process, is still running.
  static bool running(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
  }

  fs::path root_;
  fs::path profile_;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

// A listener on the profile's socket owned by another account. The socket is
// bound here and listened on after the child changed its user id: the peer
// credentials of a connection are those of the process that called listen.
// (Any socket file already there is removed first, as a service does.)
class ForeignListener {
 public:
  explicit ForeignListener(const fs::path& profile) {
    ::unlink(ipc::endpoint_path(profile).c_str());
    auto socket = ipc::open_stream_socket(ipc::Blocking::Blocking);
    auto address = ipc::socket_address(ipc::endpoint_path(profile));
    if (!socket || !address ||
        ::bind(socket->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) !=
            0) {
      return;
    }
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      char ok = ::setuid(65534) == 0 && ::listen(socket->get(), 4) == 0 ? 1 : 0;
      (void)!::write(ready[1], &ok, 1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char ok = 0;
    listening_ = ::read(ready[0], &ok, 1) == 1 && ok == 1;
    ::close(ready[0]);
  }
  ~ForeignListener() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  [[nodiscard]] bool listening() const { return listening_; }

 private:
  pid_t pid_ = -1;
  bool listening_ = false;
};

}  // namespace tovanel::node::testing_support
