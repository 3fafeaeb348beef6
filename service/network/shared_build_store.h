// The bundles of shared sessions' builds, as the network keeps them, so
// that a profile joining a session can run its app. A bundle is named by
// its build identifier (the SHA-256 of its bytes), so a build, once stored,
// never changes, and storing it twice stores it once.
//
// An abstract store so that the session operations do not depend on where
// the network lives: the development service keeps the bundles as files in
// the network directory (DirectorySharedBuildStore). Unlike the other
// stores, its methods need no network transaction: a build is durable once
// `put` returns, so a record naming it can be committed afterwards, and a
// bundle of up to 128 MiB need not move under the network's write lock: the
// operations copy bundles in and out before they take it (StagedWork).
#pragma once

#include <filesystem>
#include <string_view>

#include "package/personal_access_declaration.h"
#include "service/base/outcome.h"
#include "service/store/build_store.h"

namespace tovanel::service {

class SharedBuildStore {
 public:
  virtual ~SharedBuildStore() = default;

  // Whether the network holds the build.
  [[nodiscard]] virtual Result<bool> has(std::string_view build) = 0;
  // Stores the profile's bundle `bundle`, whose identifier is `build`;
  // nothing when the network holds it already.
  [[nodiscard]] virtual Result<void> put(std::string_view build,
                                         const std::filesystem::path& bundle) = 0;
  // Imports the build into `into` (a profile's build store). "the app of
  // this session is not available on this device" when the network does not
  // hold it, or holds other bytes under its name.
  [[nodiscard]] virtual Result<ImportedBuild> copy_into(std::string_view build,
                                                        const BuildStore& into) = 0;
  // The personal access the build declares; "build not found on this
  // device" when the network does not hold it.
  [[nodiscard]] virtual Result<package::PersonalAccess> personal_access(std::string_view build) = 0;

 protected:
  SharedBuildStore() = default;
  SharedBuildStore(const SharedBuildStore&) = default;
  SharedBuildStore& operator=(const SharedBuildStore&) = default;
};

}  // namespace tovanel::service
