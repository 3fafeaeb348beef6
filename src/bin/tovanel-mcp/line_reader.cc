/*
 * Reads lines through a fixed read-ahead block. begin_ and end_ bound the bytes not yet handed
 * out, each call drains them before reading again, and so a line split across reads is joined in
 * the caller's string.
 */
#include "bin/tovanel-mcp/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "node/ipc/error.h"

namespace tovanel::mcp {

LineReader::LineReader(int fd) : fd_(fd), block_(new char[kBlockSize]) {}

tl::expected<LineStatus, std::string> LineReader::read_line(std::string& line, std::size_t limit) {
  line.clear();
  for (;;) {
    if (begin_ == end_) {
      ssize_t got = 0;
      do {
        got = ::read(fd_, block_.get(), kBlockSize);
      } while (got < 0 && errno == EINTR);
      if (got < 0) return tl::unexpected(node::ipc::Error::system(errno).message());
      // Bytes already gathered at end of input come back as a last line; a later call that reads
      // zero bytes again gets EndOfInput.
      if (got == 0) return line.empty() ? LineStatus::EndOfInput : LineStatus::Line;
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    // line.size() stops at limit, so room never underflows: with limit 10 and 7 bytes held, only 3
    // more are scanned and a later "\n" stays buffered.
    const std::size_t room = limit - line.size();
    std::size_t take = end_ - begin_;
    if (take > room) take = room;
    const char* start = block_.get() + begin_;
    const void* newline = std::memchr(start, '\n', take);
    if (newline != nullptr)
      take = static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1;
    line.append(start, take);
    begin_ += take;
    if (newline != nullptr || line.size() == limit) return LineStatus::Line;
  }
}

}  // namespace tovanel::mcp
