#include "package/package.h"

#include <algorithm>
#include <array>

#include "package/bundle_format.h"
#include "package/bundle_header.h"

namespace tovanel::package {
namespace {

// Header bytes are read in pieces of this size so that a length field that
// promises more than the file holds costs at most one piece of memory beyond
// what the file really has.
constexpr std::size_t kHeaderChunk = 64 * 1024;

struct Preamble {
  BundleHeader header;
  std::uint32_t header_size = 0;
};

tl::expected<Preamble, PackageError> read_preamble(File& file) {
  std::array<std::uint8_t, format::kPreambleSize> preamble{};
  if (auto read = file.read_exact(preamble); !read) return tl::unexpected(std::move(read.error()));
  if (!std::equal(format::kMagic.begin(), format::kMagic.end(), preamble.begin())) {
    return tl::unexpected(PackageError(PackageErrorKind::invalid_bundle));
  }
  const std::uint32_t size = static_cast<std::uint32_t>(preamble[8]) |
                             static_cast<std::uint32_t>(preamble[9]) << 8 |
                             static_cast<std::uint32_t>(preamble[10]) << 16 |
                             static_cast<std::uint32_t>(preamble[11]) << 24;
  if (size > format::kMaxHeaderSize) {
    return tl::unexpected(PackageError(PackageErrorKind::header_too_large));
  }

  std::string text;
  while (text.size() < size) {
    const std::size_t done = text.size();
    const std::size_t piece = std::min<std::size_t>(kHeaderChunk, size - done);
    text.resize(done + piece);
    auto read = file.read_exact(
        std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()) + done, piece));
    if (!read) return tl::unexpected(std::move(read.error()));
  }

  auto header = BundleHeader::parse(text);
  if (!header) return tl::unexpected(std::move(header.error()));
  if (header->name.empty() || header->name.size() > format::kMaxDisplayNameSize ||
      header->wasm_len > format::kMaxBundleSize) {
    return tl::unexpected(PackageError(PackageErrorKind::invalid_display_metadata));
  }
  return Preamble{std::move(*header), size};
}

}  // namespace

tl::expected<std::string, PackageError> Package::read_display_name(File& file) {
  auto preamble = read_preamble(file);
  if (!preamble) return tl::unexpected(std::move(preamble.error()));
  return std::move(preamble->header.name);
}

tl::expected<std::optional<std::vector<std::uint8_t>>, PackageError> Package::read_display_icon(
    File& file) {
  const auto file_size = file.seek_to_end();
  if (!file_size) return tl::unexpected(file_size.error());
  if (*file_size > format::kMaxBundleSize) {
    return tl::unexpected(PackageError(PackageErrorKind::bundle_too_large));
  }
  if (auto rewound = file.seek(0); !rewound) return tl::unexpected(std::move(rewound.error()));

  auto preamble = read_preamble(file);
  if (!preamble) return tl::unexpected(std::move(preamble.error()));
  const BundleHeader& header = preamble->header;

  // Each term is bounded (4 MiB header, 128 MiB payload, at most 1,024
  // resources of 128 MiB), so none of these sums can wrap; the check stays
  // so that the walk is safe on its own terms should a bound ever move.
  std::uint64_t position = format::kPreambleSize + preamble->header_size + header.wasm_len;
  struct Span {
    std::uint64_t offset;
    std::uint64_t size;
  };
  std::optional<Span> icon;
  for (const BundleResource& resource : header.resources) {
    std::uint64_t end = 0;
    if (__builtin_add_overflow(position, resource.size, &end)) {
      return tl::unexpected(PackageError(PackageErrorKind::invalid_resource_size));
    }
    if (end > *file_size) return tl::unexpected(PackageError(PackageErrorKind::truncated_resource));
    if (header.icon && resource.name == *header.icon) icon = Span{position, resource.size};
    position = end;
  }
  if (position != *file_size) {
    return tl::unexpected(PackageError(PackageErrorKind::invalid_payload_size));
  }

  if (!header.icon) return std::optional<std::vector<std::uint8_t>>();
  if (!icon) return tl::unexpected(PackageError(PackageErrorKind::icon_missing));
  if (icon->size > format::kMaxIconSize) {
    return tl::unexpected(PackageError(PackageErrorKind::icon_too_large));
  }
  if (auto moved = file.seek(icon->offset); !moved) return tl::unexpected(std::move(moved.error()));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(icon->size));
  if (auto read = file.read_exact(bytes); !read) return tl::unexpected(std::move(read.error()));
  return std::optional<std::vector<std::uint8_t>>(std::move(bytes));
}

}  // namespace tovanel::package
