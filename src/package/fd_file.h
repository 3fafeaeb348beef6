// A File over an operating-system descriptor that this object owns and
// closes. Reads interrupted by a signal are retried; failures carry the
// system's message.
#pragma once

#include <string>

#include "package/file.h"

namespace tovanel::package {

class FdFile final : public File {
 public:
  // Opens `path` read-only, close-on-exec.
  [[nodiscard]] static tl::expected<FdFile, PackageError> open(const std::string& path);
  // Takes ownership of an open, readable descriptor.
  explicit FdFile(int fd) : fd_(fd) {}

  FdFile(FdFile&& other) noexcept;
  FdFile& operator=(FdFile&& other) noexcept;
  FdFile(const FdFile&) = delete;
  FdFile& operator=(const FdFile&) = delete;
  ~FdFile() override;

  [[nodiscard]] int fd() const { return fd_; }

  [[nodiscard]] tl::expected<std::size_t, PackageError> read(
      std::span<std::uint8_t> buffer) override;
  [[nodiscard]] tl::expected<void, PackageError> seek(std::uint64_t offset) override;
  [[nodiscard]] tl::expected<std::uint64_t, PackageError> seek_to_end() override;

 private:
  int fd_ = -1;
};

}  // namespace tovanel::package
