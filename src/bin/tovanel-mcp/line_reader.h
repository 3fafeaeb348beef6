// Bounded reading of lines from a file descriptor.
//
// The reader keeps one fixed 64 KiB block of bytes read ahead, so that many
// short pipelined lines cost one read each block rather than one per line.
// A line is everything up to and including the next "\n", cut at the limit
// the caller gives: a runaway line never makes the reader hold more than
// `limit` bytes of it. Interrupted reads are retried.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <tl/expected.hpp>

namespace tovanel::mcp {

enum class LineStatus : unsigned char {
  // `line` holds the bytes read (ending in "\n", or at the limit, or at the
  // end of input for a last line without one).
  Line,
  // The input ended before any byte of a new line.
  EndOfInput,
};

class LineReader {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  // Reads from `fd`, which the reader does not own or close.
  explicit LineReader(int fd);

  // Empties `line`, then appends bytes up to and including the next "\n",
  // at most `limit` bytes (`limit` > 0). Bytes after the "\n" stay buffered
  // for the next call. Read errors: the system's message.
  [[nodiscard]] tl::expected<LineStatus, std::string> read_line(std::string& line,
                                                                std::size_t limit);

 private:
  int fd_;
  std::unique_ptr<char[]> block_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace tovanel::mcp
