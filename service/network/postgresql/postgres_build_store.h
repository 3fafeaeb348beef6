// Shared builds' bundles in the network's PostgreSQL database, in chunks of
// at most 1 MiB: `put` streams the profile's file into chunk rows and adds
// the build's row last, in one transaction, so a build that is listed is
// always complete; `copy_into` reads the chunks one at a time into an
// unnamed temporary file in the profile's build directory, which the
// profile's build store then imports (and hashes) like any bundle file.
//
// It has a connection of its own, opened on first use, so that copying up
// to a bundle's size limit never runs inside (or waits for) a request's
// write transaction on the main connection, and two services sharing the
// same build at once simply find it shared.
#pragma once

#include <memory>
#include <string>

#include "service/network/postgresql/postgres_connection.h"
#include "service/network/shared_build_store.h"

namespace tovanel::service {

class PostgresBuildStore final : public SharedBuildStore {
 public:
  static constexpr std::size_t kChunkSize = std::size_t{1} << 20;

  explicit PostgresBuildStore(std::string uri) : uri_(std::move(uri)) {}

  Result<bool> has(std::string_view build) override;
  Result<void> put(std::string_view build, const std::filesystem::path& bundle) override;
  Result<ImportedBuild> copy_into(std::string_view build, const BuildStore& into) override;
  Result<package::PersonalAccess> personal_access(std::string_view build) override;

 private:
  [[nodiscard]] Result<PostgresConnection*> db();

  std::string uri_;
  std::unique_ptr<PostgresConnection> db_;
};

}  // namespace tovanel::service
