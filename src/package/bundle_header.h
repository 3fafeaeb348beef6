// The JSON header of an app bundle.
//
// The header is an object with exactly these members, each at most once:
//   "name"       string, required: the app's display name
//   "icon"       string, optional: the name of the resource holding the
//                display icon (null counts as absent)
//   "wasm_len"   unsigned integer, required: the payload length in bytes
//   "resources"  object, required: resource name -> size in bytes
//
// The resource map holds at most 1,024 entries, each name occurs once and is
// 1 to 512 bytes, does not start with '/', and split at '/' has no empty
// segment and no ".." segment; each size is an unsigned integer of at most
// 128 MiB. Breaking any of these rules is "invalid resource map".
//
// Display rules (name length, payload size) are not checked here: the
// readers check them after the header parsed, with their own message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "package/package_error.h"

namespace tovanel::package {

struct BundleResource {
  std::string name;
  std::uint64_t size = 0;
  friend bool operator==(const BundleResource&, const BundleResource&) = default;
};

struct BundleHeader {
  std::string name;
  std::optional<std::string> icon;
  std::uint64_t wasm_len = 0;
  // In ascending byte-wise order of their names, which is also their order
  // in the file.
  std::vector<BundleResource> resources;

  // Parses and checks a header's text. Failures are `header` errors with the
  // JSON reader's or decoder's message and position ("missing field `name`
  // at line 1 column 40", "invalid resource map at line 1 column 90").
  [[nodiscard]] static tl::expected<BundleHeader, PackageError> parse(std::string_view text);

  // The compact JSON text of this header, members in the order above, "icon"
  // omitted when absent and resources in their stored order. Checks nothing.
  [[nodiscard]] std::string encode() const;

  // Whether `name` may name a resource.
  [[nodiscard]] static bool valid_resource_name(std::string_view name);

  friend bool operator==(const BundleHeader&, const BundleHeader&) = default;
};

}  // namespace tovanel::package
