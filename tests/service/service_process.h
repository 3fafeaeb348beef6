// Test support: a tovanel-service process for a private temporary profile,
// started the way the launcher starts it (TOVANEL_PROFILE set, standard
// output a pipe for the readiness line, standard error appended to a log),
// and always killed and reaped when the object goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "node/ipc/transport.h"
#include "node/request.h"

extern char** environ;

namespace tovanel::service::testing {

namespace fs = std::filesystem;

inline const fs::path kServiceBinary = TOVANEL_SERVICE_BINARY;

// A temporary directory removed with everything in it. Short paths: socket
// addresses must fit 108 bytes.
class TempDir {
 public:
  TempDir() {
    std::string pattern = "/tmp/tvs-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class ServiceProcess {
 public:
  // `network` defaults to a directory beside the profile: tests never use
  // the user's default network.
  ServiceProcess(const fs::path& profile, const fs::path& log, fs::path network = {}) {
    if (network.empty()) network = profile.string() + "-network";
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      if (entry.starts_with("TOVANEL_PROFILE=") || entry.starts_with("TOVANEL_NETWORK=")) continue;
      env_text.emplace_back(*e);
    }
    env_text.push_back("TOVANEL_PROFILE=" + profile.string());
    env_text.push_back("TOVANEL_NETWORK=" + network.string());
    std::vector<char*> env;
    for (auto& s : env_text) env.push_back(s.data());
    env.push_back(nullptr);
    std::string program = kServiceBinary.string();
    char* argv[] = {program.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ready_fd_ = out[0];
  }

  ~ServiceProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      static_cast<void>(wait());
    }
    if (ready_fd_ >= 0) ::close(ready_fd_);
  }

  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // What the service writes to standard output after the readiness line,
  // read until the output ends (the process exits) or 5 seconds pass.
  [[nodiscard]] std::string rest_of_output() {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{ready_fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      ssize_t n = ::read(ready_fd_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  // Waits for the readiness line (10 seconds at most).
  [[nodiscard]] bool wait_ready() {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < 15 && std::chrono::steady_clock::now() < until) {
      pollfd p{ready_fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[64];
      ssize_t n = ::read(ready_fd_, buf, 15 - got.size());
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got == "{\"ready\":true}\n";
  }

  void signal(int sig) const {
    if (pid_ > 0) ::kill(pid_, sig);
  }

  // The exit status (as waitpid reports it), after waiting for the exit.
  [[nodiscard]] std::optional<int> wait() {
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return std::nullopt;
    }
    pid_ = -1;
    return status;
  }

  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int ready_fd_ = -1;
};

// A profile directory of its own with a service running for it.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    profile_ = dir_.path() / "p";
    start();
  }

  void start() {
    service_.reset();
    service_.emplace(profile_, log_path());
    ASSERT_TRUE(service_->wait_ready()) << log();
  }

  [[nodiscard]] fs::path log_path() const { return dir_.path() / "service.log"; }
  [[nodiscard]] std::string log() const {
    std::ifstream in(log_path());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // One request through the client library; the reply as compact JSON, or
  // "error: <message>".
  [[nodiscard]] std::string call(const node::Request& request) const {
    auto reply = node::ipc::call(profile_, request);
    if (!reply) return "error: " + reply.error().message();
    return json::encode(reply->root());
  }

  TempDir dir_;
  fs::path profile_;
  std::optional<ServiceProcess> service_;
};

}  // namespace tovanel::service::testing
