/*
 * Shares build bundles between profiles by copying files between a profile's own BuildStore and a
 * BuildStore opened over the network directory. store() reopens that one on every call, and each
 * method checks presence with has() before copying.
 */
#include "service/network/sqlite/sqlite_build_store.h"

#include <system_error>

namespace tovanel::service {

namespace {

constexpr std::string_view kAppMissing = "the app of this session is not available on this device";

}  // namespace

Result<bool> SqliteBuildStore::has(std::string_view build) {
  // An invalid build id is reported as absent before any path is made from it.
  if (!BuildStore::valid_build_id(build)) return false;
  auto shared = store();
  if (!shared) return tl::unexpected(shared.error());
  std::error_code ec;
  // A file system error counts as absent, so has() fails only when the shared store cannot be
  // opened.
  return std::filesystem::exists(shared->path_of(build), ec);
}

Result<void> SqliteBuildStore::share(const BuildStore& local, std::string_view build) {
  auto known = has(build);
  if (!known) return tl::unexpected(known.error());
  // A build that is already shared is not imported again, so repeated calls are harmless.
  if (*known) return {};
  auto shared = store();
  if (!shared) return tl::unexpected(shared.error());
  auto imported = shared->import_file(local.path_of(build).string());
  if (!imported) return tl::unexpected(imported.error());
  return {};
}

Result<ImportedBuild> SqliteBuildStore::fetch(std::string_view build, const BuildStore& local) {
  auto known = has(build);
  if (!known) return tl::unexpected(known.error());
  // A build absent from the network gets the same message as a file whose import yields another
  // id.
  if (!*known) return fail(std::string(kAppMissing));
  auto shared = store();
  if (!shared) return tl::unexpected(shared.error());
  auto imported = local.import_file(shared->path_of(build).string());
  if (!imported) return tl::unexpected(imported.error());
  // The file is named by its hash; anything else is not that build.
  if (imported->id != build) return fail(std::string(kAppMissing));
  return imported;
}

Result<package::PersonalAccess> SqliteBuildStore::personal_access(std::string_view build) {
  auto shared = store();
  if (!shared) return tl::unexpected(shared.error());
  return shared->personal_access(build);
}

}  // namespace tovanel::service
