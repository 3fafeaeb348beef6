// Every program answers its command line as command-line users expect:
// "--help" and "--version" on standard output with status 0, an unknown
// option with the usage on standard error and status 2, and none of them
// starts anything (no window, no service, nothing in the profile).

#include "base/command_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The parent's environment, copied and filtered for each child in run().
extern char** environ;

namespace tovanel {
namespace {

namespace fs = std::filesystem;

// The outcome of one child run.
struct Finished {
  std::optional<int> status;  // exit status; none when it did not end in time or was signalled
  std::string out;
  std::string err;
};

// Runs `program` with `arguments`, a throw-away profile and no display,
// collecting both output streams; a program still running after `patience`
// is killed (and reported as not having ended).
Finished run(const std::string& program, const std::vector<std::string>& arguments,
             const fs::path& profile, std::chrono::milliseconds patience) {
  // Returned with no status if the pipes or the spawn fail, which the callers' ASSERT on status
  // then reports.
  Finished finished;
  int out[2], err[2];
  // Close-on-exec keeps the pipe ends from leaking into the child; the dup2 actions give it copies
  // as standard output and error, and those copies do not carry the flag.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return finished;
  std::vector<std::string> env_storage;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // Dropping TOVANEL_ variables and the three display variables leaves the program no display
    // and no inherited settings; the profile is then set to the test's own path.
    if (entry.starts_with("TOVANEL_") || entry.starts_with("DISPLAY=") ||
        entry.starts_with("WAYLAND_DISPLAY=") || entry.starts_with("QT_QPA_PLATFORM=")) {
      continue;
    }
    env_storage.emplace_back(entry);
  }
  env_storage.push_back("TOVANEL_PROFILE=" + profile.string());
  std::vector<char*> env;
  // env and argv point into the storage vectors, which must not change after this or the pointers
  // would dangle.
  for (std::string& s : env_storage) env.push_back(s.data());
  env.push_back(nullptr);
  std::vector<std::string> argv_storage{program};
  argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& s : argv_storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so a program that waits for input sees end of file at once
  // instead of running until the deadline.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // The write ends were closed above either way; otherwise a read would never return 0, since the
  // parent would still hold a writer.
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return finished;
  }

  const auto deadline = std::chrono::steady_clock::now() + patience;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&finished.out, &finished.err};
  int open_streams = 2;
  // Drains both streams together until each reaches end of file or the deadline passes, so a child
  // cannot block on one full pipe while the other is read.
  while (open_streams > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // poll returns 0 on timeout and −1 when interrupted; either way the loop re-checks the
    // deadline.
    if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  int status = 0;
  // A stream still open at the deadline means the child may still run, so it is killed before
  // waitpid, which would otherwise block.
  if (open_streams > 0) ::kill(pid, SIGKILL);  // still writing or still running
  // A status is kept only when both streams ended and the child exited normally; a killed or
  // signalled child leaves it empty.
  if (::waitpid(pid, &status, 0) == pid && open_streams == 0 && WIFEXITED(status)) {
    finished.status = WEXITSTATUS(status);
  }
  return finished;
}

struct Program {
  std::string_view name;
  std::string path;
};

// Paths to the built programs come from the TOVANEL_*_PROGRAM macros.
const Program kPrograms[] = {
    {"tovanel", TOVANEL_PROGRAM},
    {"tovanel-mcp", TOVANEL_MCP_PROGRAM},
    {"tovanel-service", TOVANEL_SERVICE_PROGRAM},
    {"tovanel-trace", TOVANEL_TRACE_PROGRAM},
};

enum class Stream { Out, Err };

// One expectation, applied to every program in kPrograms.
struct Case {
  std::vector<std::string> arguments;
  int status;
  Stream stream;  // where the text goes; the other stream stays empty
  // What the text starts with; "{name}" stands for the program's name.
  std::string starts_with;
};

// For "tovanel-mcp", "{name}: unknown option '-x'\nusage: {name} [options]" becomes "tovanel-mcp:
// unknown option '-x'\nusage: tovanel-mcp [options]".
std::string with_name(std::string_view pattern, std::string_view name) {
  std::string text(pattern);
  for (auto at = text.find("{name}"); at != std::string::npos; at = text.find("{name}", at)) {
    text.replace(at, 6, name);
  }
  return text;
}

class ProgramCommandLine : public testing::Test {
 protected:
  // A fresh root under the system temp directory for each test; every profile path lives beneath
  // it and TearDown removes it all.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tovanel-command-line-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
};

TEST_F(ProgramCommandLine, HelpVersionAndUnknownOptions) {
  const std::string version(base::kVersion);
  // 4 programs times 5 cases gives 20 runs; in "-x --help" the unknown option must win over the
  // help request after it.
  const Case cases[] = {
      {{"--help"}, 0, Stream::Out, "usage: {name} [options]"},
      {{"-h"}, 0, Stream::Out, "usage: {name} [options]"},
      {{"--version"}, 0, Stream::Out, "{name} " + version + "\n"},
      {{"--bogus"}, 2, Stream::Err, "{name}: unknown option '--bogus'\nusage: {name} [options]"},
      {{"-x", "--help"}, 2, Stream::Err, "{name}: unknown option '-x'\nusage: {name} [options]"},
  };
  for (const Program& program : kPrograms) {
    for (const Case& c : cases) {
      // Each run gets a profile of its own, which must stay untouched.
      const fs::path profile = root_ / (std::string(program.name) + "-" + c.arguments.front());
      const Finished finished = run(program.path, c.arguments, profile, std::chrono::seconds(20));
      const std::string what = std::string(program.name) + " " + c.arguments.front();
      // ASSERT, so the first run with no status ends the whole test.
      ASSERT_TRUE(finished.status.has_value())
          << what << " did not end by itself; stderr: " << finished.err;
      EXPECT_EQ(*finished.status, c.status) << what;
      const std::string& text = c.stream == Stream::Out ? finished.out : finished.err;
      const std::string& other = c.stream == Stream::Out ? finished.err : finished.out;
      const std::string expected = with_name(c.starts_with, program.name);
      EXPECT_TRUE(text.starts_with(expected)) << what << ":\n" << text;
      EXPECT_EQ(other, "") << what;
      // Only the long form is checked for listing "--version".
      if (c.arguments.front() == "--help") {
        EXPECT_NE(text.find("--version"), std::string::npos) << what << " lists its options";
      }
      EXPECT_FALSE(fs::exists(profile)) << what << " created its profile";
      // A service log beside the profile path would show a service was started.
      EXPECT_FALSE(fs::exists(fs::path(profile.string() + ".service.log")))
          << what << " started a service";
    }
  }
}

// Operands keep their meaning: "--" lets a file named like an option through,
// and a program that takes none refuses one.
TEST_F(ProgramCommandLine, OperandCounts) {
  // All runs share one profile path, which must still not exist at the end.
  const fs::path profile = root_ / "profile";
  {
    // tovanel-trace needs an operand; with none it exits 2.
    const Finished finished = run(TOVANEL_TRACE_PROGRAM, {}, profile, std::chrono::seconds(20));
    ASSERT_TRUE(finished.status.has_value());
    EXPECT_EQ(*finished.status, 2);
    EXPECT_TRUE(finished.err.starts_with("tovanel-trace: missing operand\n")) << finished.err;
  }
  {
    // After "--" the path beginning with '-' is taken as an operand.
    const Finished finished =
        run(TOVANEL_TRACE_PROGRAM, {"--", (root_ / "-missing.jsonl").string()}, profile,
            std::chrono::seconds(20));
    ASSERT_TRUE(finished.status.has_value());
    EXPECT_EQ(*finished.status, 1) << "the file is read (and missing), not taken for an option";
    EXPECT_NE(finished.err.find("-missing.jsonl: No such file or directory"), std::string::npos)
        << finished.err;
  }
  // tovanel-mcp and tovanel-service take no operands, so "extra" is a usage error with status 2.
  for (const char* program : {TOVANEL_MCP_PROGRAM, TOVANEL_SERVICE_PROGRAM}) {
    const Finished finished = run(program, {"extra"}, profile, std::chrono::seconds(20));
    ASSERT_TRUE(finished.status.has_value()) << program;
    EXPECT_EQ(*finished.status, 2) << program;
    EXPECT_NE(finished.err.find("unexpected operand 'extra'"), std::string::npos) << finished.err;
  }
  EXPECT_FALSE(fs::exists(profile));
}

}  // namespace
}  // namespace tovanel
