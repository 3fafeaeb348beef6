/*
 * Runs one fixed sequence of reads and seeks against MemoryFile and against FdFile over a file
 * with the same ten bytes, so both File implementations must agree on short reads, seeks past the
 * end and end of file. A second test checks that FdFile's failures carry the operating system's
 * message: a missing path, reading a directory and seeking a pipe.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bundle_test_support.h"
#include "package/fd_file.h"
#include "package/memory_file.h"

namespace tovanel::package {
namespace {

// The same reads through both implementations.
void check_reads(File& file) {
  // With "0123456789", reading 4 gives "0123"; after seek(8) only "89" remain, so read_exact of 4
  // fails with unexpected_eof instead of returning 2 bytes.
  std::vector<std::uint8_t> buffer(4);
  ASSERT_TRUE(file.read_exact(buffer).has_value());
  EXPECT_EQ(buffer, testing::bytes_of("0123"));
  ASSERT_TRUE(file.seek(8).has_value());
  auto short_read = file.read_exact(buffer);
  ASSERT_FALSE(short_read.has_value());
  EXPECT_EQ(short_read.error(), PackageError(PackageErrorKind::unexpected_eof));
  EXPECT_EQ(short_read.error().message(), "unexpected end of file");
  // Seeking past the end succeeds and a read there returns 0; value_or(99) makes a failed read
  // show as 99 rather than pass as 0.
  ASSERT_TRUE(file.seek(100).has_value());
  EXPECT_EQ(file.read(buffer).value_or(99), 0u);
  // seek_to_end reports the length, 10, and leaves nothing to read.
  EXPECT_EQ(file.seek_to_end().value_or(0), 10u);
  EXPECT_EQ(file.read(buffer).value_or(99), 0u);
}

TEST(File, MemoryAndDescriptorReadAlike) {
  const auto bytes = testing::bytes_of("0123456789");
  MemoryFile memory(bytes);
  check_reads(memory);

  testing::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("ten");
  // The file is written through the raw descriptor API, so FdFile reads bytes it did not write
  // itself.
  const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  ASSERT_EQ(::write(out, bytes.data(), bytes.size()), 10);
  ::close(out);
  auto file = FdFile::open(path);
  ASSERT_TRUE(file.has_value());
  // FdFile::open must set close-on-exec on the descriptor it opens.
  EXPECT_NE(::fcntl(file->fd(), F_GETFD) & FD_CLOEXEC, 0);
  check_reads(*file);
}

TEST(File, DescriptorFailuresCarryTheSystemMessage) {
  testing::TempDir dir;
  auto missing = FdFile::open(dir.file("missing"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), PackageErrorKind::io);
  EXPECT_EQ(missing.error().message(), "No such file or directory");

  // Opening a directory succeeds; the failure shows only at the first read, as "Is a directory".
  auto directory = FdFile::open(dir.path());
  ASSERT_TRUE(directory.has_value());
  std::vector<std::uint8_t> buffer(1);
  auto read = directory->read_exact(buffer);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message(), "Is a directory");

  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  FdFile pipe_file(pipe_ends[0]);
  ::close(pipe_ends[1]);
  auto seek = pipe_file.seek(0);
  ASSERT_FALSE(seek.has_value());
  EXPECT_EQ(seek.error().message(), "Illegal seek");
}

}  // namespace
}  // namespace tovanel::package
