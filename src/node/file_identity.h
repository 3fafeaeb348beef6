// What tells one version of a file from another without reading it: the
// device and inode (which file), its size, and its modification and change
// times. Writing a file changes its modification time; so does replacing it
// by rename (another inode); setting the modification time back by hand still
// moves the change time, which only the kernel sets.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>

namespace tovanel::node {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  timespec modified{};
  timespec changed{};

  [[nodiscard]] static FileIdentity of(const struct stat& st);

  // Whether no change to the file can have kept this identity since `now`
  // (the coarse real-time clock that file times come from, taken before the
  // file was looked at): both times lie strictly before it. A file changed
  // within the clock tick it was read in could otherwise keep the very same
  // times, so such an identity must not vouch for what was read.
  [[nodiscard]] bool settled_before(const timespec& now) const;

  friend bool operator==(const FileIdentity& a, const FileIdentity& b);
};

// The coarse real-time clock that the kernel stamps file times with.
[[nodiscard]] timespec file_clock_now();

}  // namespace tovanel::node
