/*
 * Keeps the network's bundles as a BuildStore whose files are named by their build identifier.
 * Existence is checked with a filesystem lookup. Bundles enter and leave through the stores'
 * import_file, which yields the identifier of the bytes it actually copied. put and copy_into
 * compare that identifier with the requested one before reporting success.
 */
#include "service/network/sqlite/directory_build_store.h"

#include <system_error>

namespace tovanel::service {

namespace {

constexpr std::string_view kAppMissing = "the app of this session is not available on this device";

}  // namespace

Result<bool> DirectorySharedBuildStore::has(std::string_view build) {
  // An identifier that BuildStore rejects counts as absent, without touching the filesystem.
  if (!BuildStore::valid_build_id(build)) return false;
  std::error_code ec;
  const bool found = std::filesystem::exists(builds_.path_of(build), ec);
  if (ec) return fail(builds_.path_of(build).string() + ": " + ec.message());
  return found;
}

Result<void> DirectorySharedBuildStore::put(std::string_view build,
                                            const std::filesystem::path& bundle) {
  auto known = has(build);
  if (!known) return tl::unexpected(known.error());
  if (*known) return {};
  // The import computes the identifier from the bytes it copies. If it differs from `build`, the
  // bytes now on disk are not the build the caller named.
  auto imported = builds_.import_file(bundle.string());
  if (!imported) return tl::unexpected(imported.error());
  if (imported->id != build)
    return fail(bundle.string() + ": the bundle changed while it was shared");
  return {};
}

Result<ImportedBuild> DirectorySharedBuildStore::copy_into(std::string_view build,
                                                           const BuildStore& into) {
  auto known = has(build);
  if (!known) return tl::unexpected(known.error());
  if (!*known) return fail(kAppMissing);
  // The copy is made into the profile's store first, and its identifier is checked after that.
  auto imported = into.import_file(builds_.path_of(build).string());
  if (!imported) return tl::unexpected(imported.error());
  // The file is named by its hash; anything else is not that build.
  if (imported->id != build) return fail(kAppMissing);
  return imported;
}

Result<package::PersonalAccess> DirectorySharedBuildStore::personal_access(std::string_view build) {
  return builds_.personal_access(build);
}

}  // namespace tovanel::service
