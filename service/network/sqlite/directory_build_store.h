// The network's bundles as files in its directory's "builds", kept as a
// build store keeps a profile's.
#pragma once

#include "service/network/shared_build_store.h"
#include "service/store/build_store.h"

namespace tovanel::service {

class DirectorySharedBuildStore final : public SharedBuildStore {
 public:
  explicit DirectorySharedBuildStore(BuildStore builds) : builds_(std::move(builds)) {}

  Result<bool> has(std::string_view build) override;
  Result<void> put(std::string_view build, const std::filesystem::path& bundle) override;
  Result<ImportedBuild> copy_into(std::string_view build, const BuildStore& into) override;
  Result<package::PersonalAccess> personal_access(std::string_view build) override;

 private:
  BuildStore builds_;
};

}  // namespace tovanel::service
