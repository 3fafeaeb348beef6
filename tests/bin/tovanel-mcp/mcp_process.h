// A tovanel-mcp process driven over pipes, as an agent drives it: lines go
// to its standard input, reply lines come back on its standard output, and
// its standard error and exit status are collected at the end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace tovanel::mcp::testing_support {

class McpProcess {
 public:
  // Starts `program` with this process's environment plus `settings`
  // ("NAME=value", overriding inherited ones).
  McpProcess(const std::filesystem::path& program, const std::vector<std::string>& settings) {
    // A server that stopped reading must make send() fail, not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
      return;
    }
    std::vector<std::string> storage;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view entry(*e);
      bool overridden = false;
      for (const auto& s : settings) {
        overridden |=
            entry.substr(0, entry.find('=') + 1) == std::string_view(s).substr(0, s.find('=') + 1);
      }
      if (!overridden) storage.emplace_back(entry);
    }
    storage.insert(storage.end(), settings.begin(), settings.end());
    std::vector<char*> env;
    for (auto& s : storage) env.push_back(s.data());
    env.push_back(nullptr);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    input_ = in[1];
    output_ = out[0];
    error_ = err[0];
  }

  ~McpProcess() {
    close_input();
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (output_ >= 0) ::close(output_);
    if (error_ >= 0) ::close(error_);
  }

  McpProcess(const McpProcess&) = delete;
  McpProcess& operator=(const McpProcess&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }

  // Writes `bytes` to the server's standard input; false when it is closed.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(input_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Stops reading the server's output, as an agent that went away.
  void close_output() {
    if (output_ >= 0) ::close(output_);
    output_ = -1;
  }

  void close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  // The next output line without its "\n", or nullopt when the output ends
  // or `limit` passes first.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (auto at = pending_.find('\n'); at != std::string::npos) {
        std::string line = pending_.substr(0, at);
        pending_.erase(0, at + 1);
        return line;
      }
      if (!fill(output_, pending_, deadline)) return std::nullopt;
    }
  }

  // Closes the input, then reads the rest of the output and standard error
  // and waits for the exit. Returns everything the server wrote to standard
  // output that read_line did not take.
  std::string finish(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    close_input();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (output_ >= 0 && fill(output_, pending_, deadline)) {
    }
    while (fill(error_, stderr_, deadline)) {
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
    return std::exchange(pending_, std::string());
  }

  // After finish(): the exit status (-1 when killed by a signal).
  [[nodiscard]] int exit_status() const {
    return status_ && WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
  }
  [[nodiscard]] const std::string& standard_error() const { return stderr_; }

 private:
  // Reads what is available into `into`; false at end of stream or deadline.
  static bool fill(int fd, std::string& into, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      char block[65536];
      ssize_t n = ::read(fd, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      into.append(block, static_cast<std::size_t>(n));
      return true;
    }
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
  std::string pending_;
  std::string stderr_;
  std::optional<int> status_;
};

}  // namespace tovanel::mcp::testing_support
