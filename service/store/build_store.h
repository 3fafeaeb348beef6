// App bundles kept in the profile's "builds" directory, each in a file named
// by its build identifier: the lowercase hexadecimal SHA-256 of its bytes.
//
// An import copies the bundle into a private temporary file, locked by its
// writer for as long as it exists (several services may share one store),
// while hashing
// it, validates the copy (not the caller's file, which could change under
// us) with the bundle reader, makes it durable and only then renames it into
// place. A file under a build's name is therefore always a complete, valid
// bundle with exactly that hash, whose personal-access declaration (if any)
// is valid.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "package/personal_access_declaration.h"
#include "service/base/outcome.h"

namespace tovanel::service {

struct ImportedBuild {
  std::string id;    // 64 lowercase hexadecimal characters
  std::string name;  // the bundle's display name
  std::uint64_t size = 0;
  package::PersonalAccess personal_access = package::PersonalAccess::none;
};

class BuildStore {
 public:
  // Creates the directory (0700) when missing and removes temporary files
  // whose writer is gone (a crashed import's); another process's import in
  // progress keeps its file.
  [[nodiscard]] static Result<BuildStore> open(const std::filesystem::path& profile);

  // Imports the bundle file at `path`, which must be absolute. Failures:
  // "bundle path must be absolute", the system's message for a file that
  // cannot be opened or read (prefixed with the path), "bundle is not a
  // regular file", the bundle reader's messages.
  [[nodiscard]] Result<ImportedBuild> import_file(std::string_view path) const;
  // The personal-volume access a stored build declares; "build not found on
  // this device" when it is not stored.
  [[nodiscard]] Result<package::PersonalAccess> personal_access(std::string_view build_id) const;

  // Imports bundle bytes held in memory (the built-in example).
  [[nodiscard]] Result<ImportedBuild> import_bytes(std::span<const std::uint8_t> bytes) const;

  [[nodiscard]] std::filesystem::path path_of(std::string_view build_id) const {
    return dir_ / std::string(build_id);
  }
  [[nodiscard]] const std::filesystem::path& directory() const { return dir_; }

  // True for 64 lowercase hexadecimal characters.
  [[nodiscard]] static bool valid_build_id(std::string_view text);

 private:
  explicit BuildStore(std::filesystem::path dir) : dir_(std::move(dir)) {}
  [[nodiscard]] Result<ImportedBuild> import_fd(int source) const;

  std::filesystem::path dir_;
};

}  // namespace tovanel::service
