/*
 * Gives each PackageErrorKind its fixed user-facing text and builds PackageError values from it.
 * The public constructor takes the text from the table. `io` and `header` use the private
 * two-argument constructor so the message can come from the operating system or from the header
 * reader instead.
 */
#include "package/package_error.h"

#include <iterator>
#include <system_error>

namespace tovanel::package {

std::string_view fixed_message(PackageErrorKind kind) {
  // Indexed by PackageErrorKind.
  static constexpr std::string_view kMessages[] = {
      "input/output error",
      "unexpected end of file",
      "invalid app header",
      "invalid app bundle",
      "app header exceeds size limit",
      "invalid app display metadata",
      "app exceeds bundle size limit",
      "invalid resource size",
      "truncated app resource",
      "invalid app payload size",
      "bundle icon resource is missing",
      "display icon exceeds 64 KiB",
      "app resource exceeds its size limit",
      "invalid personal access declaration",
  };
  // Only the table's length is tied to the last enumerator here. Adding a kind without a text
  // stops the build, but the entries must still be kept in enumerator order by hand.
  static_assert(std::size(kMessages) ==
                static_cast<std::size_t>(PackageErrorKind::invalid_personal_access) + 1);
  // The enumerator's value is the index, so `io` and `header` get "input/output error" and
  // "invalid app header" when built through the one-argument constructor.
  return kMessages[static_cast<std::size_t>(kind)];
}

PackageError::PackageError(PackageErrorKind kind) : kind_(kind), message_(fixed_message(kind)) {}

PackageError PackageError::io(int errno_value) {
  // `std::system_category().message` turns the errno value into the platform's own description.
  // That text becomes the whole message.
  return {PackageErrorKind::io, std::system_category().message(errno_value)};
}

PackageError PackageError::header(std::string message) {
  return {PackageErrorKind::header, std::move(message)};
}

}  // namespace tovanel::package
