// Why an app bundle could not be read.
//
// The message is the whole user-facing text. Most kinds have a fixed text;
// `io` carries the operating system's own message and `header` the JSON
// reader's or decoder's message (with its line and column), so that a broken
// header says exactly where it broke.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tovanel::package {

enum class PackageErrorKind : std::uint8_t {
  io,                        // reading or positioning the file failed
  unexpected_eof,            // "unexpected end of file": a read ended early
  header,                    // the header is not valid JSON or breaks a key or resource rule
  invalid_bundle,            // "invalid app bundle": no magic
  header_too_large,          // "app header exceeds size limit"
  invalid_display_metadata,  // "invalid app display metadata": name length or wasm_len
  bundle_too_large,          // "app exceeds bundle size limit"
  invalid_resource_size,     // "invalid resource size": resource offsets overflow
  truncated_resource,        // "truncated app resource"
  invalid_payload_size,      // "invalid app payload size": framing does not end at end of file
  icon_missing,              // "bundle icon resource is missing"
  icon_too_large,            // "display icon exceeds 64 KiB"
  resource_too_large,        // "app resource exceeds its size limit": a bounded read
  invalid_personal_access,   // "invalid personal access declaration"
};

class PackageError {
 public:
  // An error of a kind with a fixed text (any kind but `io` and `header`;
  // those get their kind's generic text here).
  explicit PackageError(PackageErrorKind kind);
  // An operating-system failure, described by the system's message for
  // `errno_value`.
  [[nodiscard]] static PackageError io(int errno_value);
  [[nodiscard]] static PackageError header(std::string message);

  [[nodiscard]] PackageErrorKind kind() const { return kind_; }
  [[nodiscard]] const std::string& message() const { return message_; }

  friend bool operator==(const PackageError&, const PackageError&) = default;

 private:
  PackageError(PackageErrorKind kind, std::string message)
      : kind_(kind), message_(std::move(message)) {}

  PackageErrorKind kind_;
  std::string message_;
};

// The fixed text of `kind`.
[[nodiscard]] std::string_view fixed_message(PackageErrorKind kind);

}  // namespace tovanel::package
