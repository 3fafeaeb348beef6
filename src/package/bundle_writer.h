// Makes app bundle files: a display name, an optional icon resource, the
// app payload and named resources, framed as bundle_format.h describes.
//
// The writer only produces bundles that both Package readers accept: when
// the contents break a rule it fails with the error the readers would give
// ("invalid app display metadata", "invalid resource map", "app header
// exceeds size limit", "app exceeds bundle size limit", "bundle icon resource
// is missing", "display icon exceeds 64 KiB"). Texts that are not valid UTF-8
// are refused rather than altered, so a written name always reads back
// exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "package/package_error.h"

namespace tovanel::package {

class BundleWriter {
 public:
  explicit BundleWriter(std::string name, std::optional<std::string> icon = std::nullopt)
      : name_(std::move(name)), icon_(std::move(icon)) {}

  BundleWriter& payload(std::vector<std::uint8_t> bytes) {
    payload_ = std::move(bytes);
    return *this;
  }
  // Adds a resource. The order of calls does not matter; the bundle lays
  // resources out by name. Adding a name twice makes the bundle invalid.
  BundleWriter& resource(std::string name, std::vector<std::uint8_t> bytes) {
    resources_.emplace_back(std::move(name), std::move(bytes));
    return *this;
  }

  // The bundle's bytes.
  [[nodiscard]] tl::expected<std::vector<std::uint8_t>, PackageError> bytes() const;

  // Writes the bundle to `path`, created (mode 0644 before the umask) or
  // truncated. Not atomic: callers that publish bundles where readers may
  // look write to a temporary name and rename.
  [[nodiscard]] tl::expected<void, PackageError> write_file(const std::string& path) const;

 private:
  std::string name_;
  std::optional<std::string> icon_;
  std::vector<std::uint8_t> payload_;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> resources_;
};

}  // namespace tovanel::package
