// Reads what the desktop application needs from an app bundle: its display
// name and its display icon. See bundle_format.h for the layout and
// bundle_header.h for the header rules.
//
// Both readers take an open, readable, seekable file and never load the
// payload. Nothing is cached; a failed read leaves the file position wherever
// it stopped, so callers open the file anew for each read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "package/file.h"
#include "package/package_error.h"

namespace tovanel::package {

class Package {
 public:
  // Reads the 12-byte preamble and the header from the current position, and
  // nothing else: a bundle whose payload or resources are damaged still
  // shows its name. Fails with "invalid app bundle" (no magic), "app header
  // exceeds size limit" (over 4 MiB), the header's own error, or "invalid
  // app display metadata" (name not 1 to 256 bytes, payload over 128 MiB).
  [[nodiscard]] static tl::expected<std::string, PackageError> read_display_name(File& file);

  // Checks the whole file's framing, then returns the bytes of the resource
  // the header names as its icon, or nothing when it names none. Starts
  // from the beginning of the file whatever its position. Besides the name
  // reader's failures: "app exceeds bundle size limit" (file over 128 MiB),
  // "truncated app resource" (a resource runs past the end), "invalid app
  // payload size" (payload and resources do not end exactly at the end),
  // "bundle icon resource is missing", "display icon exceeds 64 KiB".
  [[nodiscard]] static tl::expected<std::optional<std::vector<std::uint8_t>>, PackageError>
  read_display_icon(File& file);

  // Checks the whole file's framing as the icon reader does, then returns
  // the bytes of the resource named `name`, or nothing when the bundle has
  // none of that name. A resource larger than `max_size` is "app resource
  // exceeds its size limit" and is not read.
  [[nodiscard]] static tl::expected<std::optional<std::vector<std::uint8_t>>, PackageError>
  read_resource(File& file, std::string_view name, std::uint64_t max_size);
};

}  // namespace tovanel::package
