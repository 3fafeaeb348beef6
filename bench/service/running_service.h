// A tovanel-service process for benchmarks: started for a profile directory
// and network directory the caller owns (standard error appended to `log`),
// waited on until it is ready, stopped with SIGTERM when dropped. Any
// failure to start aborts the run: a benchmark without its service measures
// nothing.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace tovanel::bench {

class RunningService {
 public:
  RunningService(const std::filesystem::path& profile, const std::filesystem::path& network,
                 const std::filesystem::path& log)
      : profile_(profile) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      if (!entry.starts_with("TOVANEL_PROFILE=") && !entry.starts_with("TOVANEL_NETWORK=")) {
        env_text.emplace_back(entry);
      }
    }
    env_text.push_back("TOVANEL_PROFILE=" + profile.string());
    env_text.push_back("TOVANEL_NETWORK=" + network.string());
    std::vector<char*> env;
    for (auto& s : env_text) env.push_back(s.data());
    env.push_back(nullptr);
    std::string program = TOVANEL_SERVICE_BINARY;
    char* argv[] = {program.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, env.data()) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char line[16];
    std::size_t got = 0;
    while (got < 15) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) std::abort();
      ssize_t n = ::read(out[0], line + got, 15 - got);
      if (n <= 0) std::abort();
      got += static_cast<std::size_t>(n);
    }
    ::close(out[0]);
  }
  ~RunningService() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  RunningService(const RunningService&) = delete;
  RunningService& operator=(const RunningService&) = delete;

  [[nodiscard]] const std::filesystem::path& profile() const { return profile_; }

 private:
  std::filesystem::path profile_;
  pid_t pid_ = -1;
};

// A temporary directory for the whole run, removed at exit.
class BenchDir {
 public:
  BenchDir() {
    std::string pattern = "/tmp/tvs-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  BenchDir(const BenchDir&) = delete;
  BenchDir& operator=(const BenchDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tovanel::bench
