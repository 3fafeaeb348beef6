/*
 * read_exact loops over the virtual read until the buffer is full; a zero-byte read before that
 * becomes unexpected_eof.
 */
#include "package/file.h"

namespace tovanel::package {

tl::expected<void, PackageError> File::read_exact(std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    auto got = read(buffer);
    if (!got) return tl::unexpected(std::move(got.error()));
    if (*got == 0) return tl::unexpected(PackageError(PackageErrorKind::unexpected_eof));
    buffer = buffer.subspan(*got);
  }
  return {};
}

}  // namespace tovanel::package
