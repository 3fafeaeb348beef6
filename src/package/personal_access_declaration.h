// What access to the user's personal volumes an app bundle asks for.
//
// A bundle declares it in a resource named "personal-access" whose bytes are
// exactly the ASCII text "read" or "write", optionally followed by one line
// feed. A bundle without that resource asks for none. Anything else in the
// resource (other words, upper case, spaces, more than 16 bytes) makes the
// declaration invalid, so a typo never silently asks for less than meant.
//
// The declaration only says how much a build wants; which volumes it gets is
// the user's choice, made for that exact build.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <tl/expected.hpp>

#include "package/file.h"
#include "package/package_error.h"

namespace tovanel::package {

enum class PersonalAccess : std::uint8_t { none, read, write };

class PersonalAccessDeclaration {
 public:
  static constexpr std::string_view kResourceName = "personal-access";
  static constexpr std::uint64_t kMaxSize = 16;

  // The level the resource's bytes declare; "invalid personal access
  // declaration" for anything but the two words.
  [[nodiscard]] static tl::expected<PersonalAccess, PackageError> parse(
      std::span<const std::uint8_t> bytes);

  // Checks the bundle's framing (as Package::read_resource) and reads the
  // declaration; none when the bundle has no such resource. An oversized
  // resource is an invalid declaration.
  [[nodiscard]] static tl::expected<PersonalAccess, PackageError> read(File& file);
};

}  // namespace tovanel::package
