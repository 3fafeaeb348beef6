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

namespace {

struct ResourceSpan {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

struct Located {
  BundleHeader header;
  // The resource of the name asked for, when the bundle has one.
  std::optional<ResourceSpan> resource;
};

// Checks the whole file's framing from its start and finds the resource
// named `name` on the way, or the header's icon when no name is given.
tl::expected<Located, PackageError> locate(File& file, std::optional<std::string_view> name) {
  const auto file_size = file.seek_to_end();
  if (!file_size) return tl::unexpected(file_size.error());
  if (*file_size > format::kMaxBundleSize) {
    return tl::unexpected(PackageError(PackageErrorKind::bundle_too_large));
  }
  if (auto rewound = file.seek(0); !rewound) return tl::unexpected(std::move(rewound.error()));

  auto preamble = read_preamble(file);
  if (!preamble) return tl::unexpected(std::move(preamble.error()));
  Located out{std::move(preamble->header), std::nullopt};
  // Resource names are never empty, so an empty wanted name matches none.
  const std::string_view wanted = name              ? *name
                                  : out.header.icon ? std::string_view(*out.header.icon)
                                                    : std::string_view();

  // Each term is bounded (4 MiB header, 128 MiB payload, at most 1,024
  // resources of 128 MiB), so none of these sums can wrap; the check stays
  // so that the walk is safe on its own terms should a bound ever move.
  std::uint64_t position = format::kPreambleSize + preamble->header_size + out.header.wasm_len;
  for (const BundleResource& resource : out.header.resources) {
    std::uint64_t end = 0;
    if (__builtin_add_overflow(position, resource.size, &end)) {
      return tl::unexpected(PackageError(PackageErrorKind::invalid_resource_size));
    }
    if (end > *file_size) return tl::unexpected(PackageError(PackageErrorKind::truncated_resource));
    if (resource.name == wanted) out.resource = ResourceSpan{position, resource.size};
    position = end;
  }
  if (position != *file_size) {
    return tl::unexpected(PackageError(PackageErrorKind::invalid_payload_size));
  }
  return out;
}

tl::expected<std::vector<std::uint8_t>, PackageError> read_span(File& file, ResourceSpan span) {
  if (auto moved = file.seek(span.offset); !moved) return tl::unexpected(std::move(moved.error()));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(span.size));
  if (auto read = file.read_exact(bytes); !read) return tl::unexpected(std::move(read.error()));
  return bytes;
}

}  // namespace

tl::expected<std::optional<std::vector<std::uint8_t>>, PackageError> Package::read_display_icon(
    File& file) {
  auto located = locate(file, std::nullopt);
  if (!located) return tl::unexpected(std::move(located.error()));
  if (!located->header.icon) return std::optional<std::vector<std::uint8_t>>();
  if (!located->resource) return tl::unexpected(PackageError(PackageErrorKind::icon_missing));
  if (located->resource->size > format::kMaxIconSize) {
    return tl::unexpected(PackageError(PackageErrorKind::icon_too_large));
  }
  auto bytes = read_span(file, *located->resource);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  return std::optional<std::vector<std::uint8_t>>(std::move(*bytes));
}

tl::expected<std::optional<std::vector<std::uint8_t>>, PackageError> Package::read_resource(
    File& file, std::string_view name, std::uint64_t max_size) {
  auto located = locate(file, name);
  if (!located) return tl::unexpected(std::move(located.error()));
  if (!located->resource) return std::optional<std::vector<std::uint8_t>>();
  if (located->resource->size > max_size) {
    return tl::unexpected(PackageError(PackageErrorKind::resource_too_large));
  }
  auto bytes = read_span(file, *located->resource);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  return std::optional<std::vector<std::uint8_t>>(std::move(*bytes));
}

}  // namespace tovanel::package
