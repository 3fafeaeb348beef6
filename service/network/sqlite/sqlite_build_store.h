// Shared builds' bundles in the embedded network: files in the network
// directory's "builds" folder, kept by a BuildStore like a profile's own, so
// the profiles of one machine copy them with the file system.
#pragma once

#include <filesystem>

#include "service/network/shared_build_store.h"

namespace tovanel::service {

class SqliteBuildStore final : public SharedBuildStore {
 public:
  // `directory` is the network directory.
  explicit SqliteBuildStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

  Result<bool> has(std::string_view build) override;
  Result<void> share(const BuildStore& local, std::string_view build) override;
  Result<ImportedBuild> fetch(std::string_view build, const BuildStore& local) override;
  Result<package::PersonalAccess> personal_access(std::string_view build) override;

 private:
  [[nodiscard]] Result<BuildStore> store() const { return BuildStore::open(directory_); }

  std::filesystem::path directory_;
};

}  // namespace tovanel::service
