// Running a helper program in a child process with a chosen environment, for
// tests of process-wide behaviour.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovanel::trace::testing {

// A fresh directory, removed with everything in it when the value goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct Finished {
  pid_t pid = 0;
  int exit_status = -1;  // -1 when ended by a signal
  int signal = 0;        // the signal that ended it, or 0
  std::string out;
  std::string err;
};

struct Launch {
  std::vector<std::string> argv;
  // Environment changes over this process's: a value sets, nullopt removes.
  std::map<std::string, std::optional<std::string>> env;
  // Runs in the parent after the child exists and before it starts the
  // program (the child's process id is already final).
  std::function<void(pid_t)> before_exec;
};

[[nodiscard]] Finished run(const Launch& launch);

[[nodiscard]] std::string read_text(const std::filesystem::path& path);

}  // namespace tovanel::trace::testing
