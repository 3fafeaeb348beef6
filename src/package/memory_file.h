// A File over bytes in memory, which it does not own: the bytes must outlive
// it. Used by tests and the fuzz target to feed bundles without touching the
// file system.
#pragma once

#include "package/file.h"

namespace tovanel::package {

class MemoryFile final : public File {
 public:
  explicit MemoryFile(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  [[nodiscard]] std::uint64_t position() const { return position_; }

  [[nodiscard]] tl::expected<std::size_t, PackageError> read(
      std::span<std::uint8_t> buffer) override;
  [[nodiscard]] tl::expected<void, PackageError> seek(std::uint64_t offset) override;
  [[nodiscard]] tl::expected<std::uint64_t, PackageError> seek_to_end() override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t position_ = 0;
};

}  // namespace tovanel::package
