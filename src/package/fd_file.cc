#include "package/fd_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

namespace tovanel::package {

tl::expected<FdFile, PackageError> FdFile::open(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return tl::unexpected(PackageError::io(errno));
  return FdFile(fd);
}

FdFile::FdFile(FdFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FdFile& FdFile::operator=(FdFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FdFile::~FdFile() {
  // A read-only descriptor has nothing to flush, so a failing close loses
  // nothing and is not retried (retrying after EINTR could close a
  // descriptor another thread just received).
  if (fd_ >= 0) ::close(fd_);
}

tl::expected<std::size_t, PackageError> FdFile::read(std::span<std::uint8_t> buffer) {
  // ssize_t bounds one read; the caller loops for the rest.
  const std::size_t want =
      std::min<std::size_t>(buffer.size(), std::numeric_limits<ssize_t>::max());
  for (;;) {
    const ssize_t got = ::read(fd_, buffer.data(), want);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return tl::unexpected(PackageError::io(errno));
  }
}

tl::expected<void, PackageError> FdFile::seek(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return tl::unexpected(PackageError::io(EINVAL));
  }
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return tl::unexpected(PackageError::io(errno));
  }
  return {};
}

tl::expected<std::uint64_t, PackageError> FdFile::seek_to_end() {
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) return tl::unexpected(PackageError::io(errno));
  return static_cast<std::uint64_t>(end);
}

}  // namespace tovanel::package
