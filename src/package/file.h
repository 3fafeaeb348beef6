// A readable, seekable file as the bundle readers see it.
//
// Implementations: FdFile (an operating-system descriptor) and MemoryFile
// (bytes in memory, for tests and fuzzing). Failures are values; an
// implementation retries interrupted reads itself, so callers never see them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <tl/expected.hpp>

#include "package/package_error.h"

namespace tovanel::package {

class File {
 public:
  virtual ~File() = default;

  // Reads up to `buffer.size()` bytes at the current position and moves past
  // them. Returns how many were read: fewer than asked is allowed, 0 means
  // the end of the file (or an empty buffer).
  [[nodiscard]] virtual tl::expected<std::size_t, PackageError> read(
      std::span<std::uint8_t> buffer) = 0;

  // Moves the position to `offset` bytes from the start. A position beyond
  // the end is allowed; reads there return 0.
  [[nodiscard]] virtual tl::expected<void, PackageError> seek(std::uint64_t offset) = 0;

  // Moves the position to the end and returns it, which is the file's size.
  [[nodiscard]] virtual tl::expected<std::uint64_t, PackageError> seek_to_end() = 0;

  // Fills all of `buffer` from the current position, reading as often as
  // needed. A file that ends first gives `unexpected_eof`; the bytes read
  // until then are consumed.
  [[nodiscard]] tl::expected<void, PackageError> read_exact(std::span<std::uint8_t> buffer);

 protected:
  File() = default;
  File(const File&) = default;
  File& operator=(const File&) = default;
  File(File&&) = default;
  File& operator=(File&&) = default;
};

}  // namespace tovanel::package
