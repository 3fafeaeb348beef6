/*
 * Turns a bundle's "personal-access" resource into a PersonalAccess level. `read` fetches the
 * resource through Package::read_resource, capped at kMaxSize bytes, and hands the bytes to
 * `parse`. `parse` accepts only the two exact words, each with at most one trailing line feed.
 */
#include "package/personal_access_declaration.h"

#include <string_view>

#include "package/package.h"

namespace tovanel::package {

tl::expected<PersonalAccess, PackageError> PersonalAccessDeclaration::parse(
    std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Only one line feed is dropped, so "read\n\n", "read\r\n" and " read" all fall through to the
  // invalid case.
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text == "read") return PersonalAccess::read;
  if (text == "write") return PersonalAccess::write;
  return tl::unexpected(PackageError(PackageErrorKind::invalid_personal_access));
}

tl::expected<PersonalAccess, PackageError> PersonalAccessDeclaration::read(File& file) {
  auto bytes = Package::read_resource(file, kResourceName, kMaxSize);
  if (!bytes) {
    // An oversized resource is reported as a bad declaration rather than a size error. Every other
    // framing or I/O failure is passed through unchanged.
    if (bytes.error().kind() == PackageErrorKind::resource_too_large) {
      return tl::unexpected(PackageError(PackageErrorKind::invalid_personal_access));
    }
    return tl::unexpected(std::move(bytes.error()));
  }
  // The bundle read fine but has no resource of that name, which means it asks for no access.
  if (!*bytes) return PersonalAccess::none;
  return parse(**bytes);
}

}  // namespace tovanel::package
