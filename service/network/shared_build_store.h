// The bundles of shared sessions' builds, as the network keeps them so that
// a profile joining a session can fetch the app it runs.
//
// An abstract store: the embedded network keeps the bundles as files beside
// its database; a network on a server keeps them in the database itself
// (machines share no file system). Bundles are copied as streams, never held
// whole in memory. Each bundle is named by its build identifier, the SHA-256
// of its bytes, and a fetched copy is verified again by the profile's own
// build store, so a damaged or foreign bundle is never taken for the build.
//
// Sharing and fetching run outside the network's write transaction and
// commit on their own: a bundle shared for a request that then fails stays
// shared, which is harmless (it is only ever found by its hash).
#pragma once

#include <string_view>

#include "package/personal_access_declaration.h"
#include "service/base/outcome.h"
#include "service/store/build_store.h"

namespace tovanel::service {

class SharedBuildStore {
 public:
  virtual ~SharedBuildStore() = default;

  // True when the network holds the build's bundle; false for a text that
  // is no build identifier.
  [[nodiscard]] virtual Result<bool> has(std::string_view build) = 0;
  // Shares the bundle of `build` that `local` holds; nothing when the
  // network holds it already.
  [[nodiscard]] virtual Result<void> share(const BuildStore& local, std::string_view build) = 0;
  // Imports the network's bundle of `build` into `local`; "the app of this
  // session is not available on this device" when the network lacks it or
  // holds other bytes under its name.
  [[nodiscard]] virtual Result<ImportedBuild> fetch(std::string_view build,
                                                    const BuildStore& local) = 0;
  // The personal-volume access the shared bundle declares.
  [[nodiscard]] virtual Result<package::PersonalAccess> personal_access(std::string_view build) = 0;

 protected:
  SharedBuildStore() = default;
  SharedBuildStore(const SharedBuildStore&) = default;
  SharedBuildStore& operator=(const SharedBuildStore&) = default;
};

}  // namespace tovanel::service
