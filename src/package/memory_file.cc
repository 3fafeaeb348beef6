/*
 * Serves reads from a borrowed span with a 64-bit position that seek sets to any value; reads at
 * or past the end return 0 rather than fail, and seek_to_end reports the span's size.
 */
#include "package/memory_file.h"

#include <algorithm>
#include <cstring>

namespace tovanel::package {

tl::expected<std::size_t, PackageError> MemoryFile::read(std::span<std::uint8_t> buffer) {
  // After a seek beyond the end the position can exceed the size; checking first keeps the
  // narrowing below and the subtraction in range.
  if (position_ >= bytes_.size()) return 0;
  const std::size_t at = static_cast<std::size_t>(position_);
  const std::size_t n = std::min(buffer.size(), bytes_.size() - at);
  if (n > 0) std::memcpy(buffer.data(), bytes_.data() + at, n);
  position_ += n;
  return n;
}

tl::expected<void, PackageError> MemoryFile::seek(std::uint64_t offset) {
  position_ = offset;
  return {};
}

tl::expected<std::uint64_t, PackageError> MemoryFile::seek_to_end() {
  position_ = bytes_.size();
  return position_;
}

}  // namespace tovanel::package
