/*
 * Tests tovanel-mcp's line handling. It strips a single line end, describes where UTF-8 breaks,
 * and reads lines with a LineReader from a pipe that a writer thread fills in pieces. This way,
 * lines span several reads and get cut at a length limit.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "bin/tovanel-mcp/line_framing.h"
#include "bin/tovanel-mcp/line_reader.h"

namespace tovanel::mcp {
namespace {

TEST(Framing, DropsOneLineEnd) {
  struct Case {
    std::string_view line;
    std::string_view framed;
  };
  // At most one trailing newline and one carriage return before it are removed: "{}\n\n" keeps a
  // newline and "{}\r\r\n" keeps one carriage return.
  const Case cases[] = {
      {"{}\n", "{}"}, {"{}\r\n", "{}"},   {"{}", "{}"},         {"{}\r", "{}"},
      {"\n", ""},     {"{}\n\n", "{}\n"}, {"{}\r\r\n", "{}\r"}, {"\r\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_line_end(c.line), c.framed) << c.line;
}

TEST(Framing, NamesWhereUtf8Breaks) {
  struct Case {
    std::string text;
    std::optional<std::string> error;
  };
  const std::string ascii(17, 'a');  // longer than one eight-byte stride
  // Errors give the byte index of the sequence and the length of its maximal ill-formed subpart. A
  // sequence cut off by the end of the text is reported as incomplete, without a length.
  const Case cases[] = {
      {"", std::nullopt},
      {"plain {\"a\":1}", std::nullopt},
      {"\xC3\xA9 \xE2\x80\x93 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", std::nullopt},
      {ascii + "\xFF", "invalid UTF-8 sequence of 1 byte at index 17"},
      {"a\x80", "invalid UTF-8 sequence of 1 byte at index 1"},
      {"\xC0\x80", "invalid UTF-8 sequence of 1 byte at index 0"},          // overlong NUL
      {"\xE0\x80\x80", "invalid UTF-8 sequence of 1 byte at index 0"},      // overlong
      {"\xED\xA0\x80", "invalid UTF-8 sequence of 1 byte at index 0"},      // surrogate
      {"\xF4\x90\x80\x80", "invalid UTF-8 sequence of 1 byte at index 0"},  // above U+10FFFF
      {"ab\xE2\x82"
       "A",
       "invalid UTF-8 sequence of 2 bytes at index 2"},
      {"\xF0\x9F\x98"
       "A",
       "invalid UTF-8 sequence of 3 bytes at index 0"},
      {"ab\xE2\x82", "incomplete UTF-8 sequence at index 2"},
      {ascii + "\xF0", "incomplete UTF-8 sequence at index 17"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_error(c.text), c.error) << c.text;
}

// Lines read from a pipe that a writer thread fills in pieces.
class Reader : public testing::Test {
 protected:
  // The fixture owns both pipe ends; the write end is closed by the writer thread.
  void SetUp() override { ASSERT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
  void TearDown() override {
    // The writer is joined before the read end is closed.
    if (writer_.joinable()) writer_.join();
    ::close(fds_[0]);
  }
  void feed(std::vector<std::string> pieces) {
    // Closing the write end after the last piece is what lets the reader see end of input.
    writer_ = std::thread([this, pieces = std::move(pieces)] {
      for (const auto& p : pieces) {
        std::string_view left = p;
        while (!left.empty()) {
          ssize_t n = ::write(fds_[1], left.data(), left.size());
          // A failed or zero-length write abandons the rest of that piece.
          if (n <= 0) break;
          left.remove_prefix(static_cast<std::size_t>(n));
        }
      }
      ::close(fds_[1]);
    });
  }
  // Reads until end of input or an error, and an error also fails the test through the EXPECT_TRUE
  // above the return.
  std::vector<std::string> all_lines(std::size_t limit) {
    LineReader reader(fds_[0]);
    std::vector<std::string> lines;
    std::string line;
    for (;;) {
      auto status = reader.read_line(line, limit);
      EXPECT_TRUE(status.has_value());
      if (!status || *status == LineStatus::EndOfInput) return lines;
      lines.push_back(line);
    }
  }

  int fds_[2] = {-1, -1};
  std::thread writer_;
};

TEST_F(Reader, SplitsAtNewlinesAcrossReads) {
  // Three blocks plus five bytes forces one line across several of the reader's block reads.
  const std::string big(3 * LineReader::kBlockSize + 5, 'x');
  feed({"ab\ncd", "\r\n\n", big, "\nlast"});
  // Line ends are kept as read, including the carriage return of "cd\r\n". The last line is
  // returned even without a newline.
  EXPECT_EQ(all_lines(1 << 20),
            (std::vector<std::string>{"ab\n", "cd\r\n", "\n", big + "\n", "last"}));
}

TEST_F(Reader, CutsALineAtTheLimitAndKeepsTheRest) {
  feed({"abcdefghij\nk\n"});
  // With a limit of 4, a long line comes back in 4-byte cuts, and the rest, with its newline,
  // follows as the next line.
  EXPECT_EQ(all_lines(4), (std::vector<std::string>{"abcd", "efgh", "ij\n", "k\n"}));
}

TEST_F(Reader, ReportsEndOfInputOnlyBeforeANewLine) {
  // An empty feed closes the pipe at once, which yields no lines, not even an empty one.
  feed({});
  EXPECT_TRUE(all_lines(16).empty());
}

TEST(ReaderErrors, ReportsTheSystemMessage) {
  // Descriptor -1 makes the read fail, and the error carries the system's text for that failure.
  LineReader reader(-1);
  std::string line;
  auto status = reader.read_line(line, 16);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), "Bad file descriptor");
}

}  // namespace
}  // namespace tovanel::mcp
