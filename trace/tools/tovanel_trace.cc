// tovanel-trace: turns a trace file into trace-event JSON for a trace viewer.
//
//   tovanel-trace <trace.jsonl> [<output.json>]
//   tovanel-trace --help | --version
//
// Writes to standard output when no output file is named. On bad input it
// prints a message naming the line, writes nothing and exits with status 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "base/command_line.h"
#include "trace/src/convert.h"

namespace {

// Operands are one input path and an optional output path; main reads operands[0] and uses
// operands[1] only when there are two.
constexpr tovanel::base::ProgramUsage kUsage{
    .name = "tovanel-trace",
    .operands = "<trace.jsonl> [<output.json>]",
    .description =
        "Turns a trace file recorded under TOVANEL_TRACE_DIR into trace-event JSON for a\n"
        "trace viewer, written to <output.json> or to standard output. On bad input it\n"
        "names the line, writes nothing and exits with status 1.",
    .min_operands = 1,
    .max_operands = 2,
};

// Larger files are refused before they are read.
constexpr std::uint64_t kMaxTraceFile = std::uint64_t{1} << 30;

// Writes straight to the standard error descriptor in one call; a failed write is ignored because
// there is nowhere left to report it.
void error_line(const std::string& message) {
  std::string line = "tovanel-trace: " + message + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

// Reads the whole input into memory, capped at 1 GiB, and closes the descriptor on every return
// path; each error message starts with the path.
tl::expected<std::string, std::string> read_file(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(std::string(path) + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    std::string message = std::string(path) + ": " + std::strerror(errno);
    ::close(fd);
    return tl::unexpected(message);
  }
  // Only a regular file's st_size gives its length in advance, so a 2 GiB regular file is refused
  // here without reading; other inputs are checked in the loop.
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kMaxTraceFile) {
    ::close(fd);
    return tl::unexpected(std::string(path) + ": larger than 1 GiB");
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // An interrupted read is simply retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string message = std::string(path) + ": " + std::strerror(errno);
      ::close(fd);
      return tl::unexpected(message);
    }
    if (n == 0) break;
    // Pipes and other unsized inputs are bounded as they are read.
    if (text.size() + static_cast<std::size_t>(n) > kMaxTraceFile) {
      ::close(fd);
      return tl::unexpected(std::string(path) + ": larger than 1 GiB");
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Loops over partial writes and retries on EINTR; a zero-byte write counts as an error so the loop
// cannot spin forever.
tl::expected<void, std::string> write_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      return tl::unexpected(std::string(n < 0 ? std::strerror(errno) : "write accepted no bytes"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> operands;
  // A returned status ends the program with that status; otherwise operands holds the paths.
  if (auto status = tovanel::base::answer_command_line(argc, argv, kUsage, operands))
    return *status;
  const std::string& input_path = operands[0];
  auto input = read_file(input_path.c_str());
  if (!input) {
    error_line(input.error());
    return 1;
  }
  // The whole conversion finishes before any output is opened or written, so bad input leaves
  // standard output and any existing output file untouched.
  auto converted = tovanel::trace::convert_to_trace_events(*input);
  if (!converted) {
    error_line(input_path + ": " + converted.error().to_string());
    return 1;
  }
  if (operands.size() == 1) {
    if (auto ok = write_fd(STDOUT_FILENO, *converted); !ok) {
      error_line("standard output: " + ok.error());
      return 1;
    }
    return 0;
  }
  const std::string& output_path = operands[1];
  // O_TRUNC replaces earlier content; the 0644 mode applies only when the file is created, after
  // the umask.
  int out = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    error_line(output_path + ": " + std::strerror(errno));
    return 1;
  }
  auto written = write_fd(out, *converted);
  // A close failure is reported only when the write succeeded, so the first error is the one
  // shown.
  if (::close(out) != 0 && written) written = tl::unexpected(std::string(std::strerror(errno)));
  if (!written) {
    error_line(output_path + ": " + written.error());
    return 1;
  }
  return 0;
}
