/*
 * Chooses the network backend from the location and returns it behind the Network interface.
 */
#include "service/network/open_network.h"

#include "service/network/postgresql/postgres_network.h"
#include "service/network/sqlite/sqlite_network.h"

namespace tovanel::service {

Result<std::unique_ptr<Network>> open_network(const std::filesystem::path& location) {
  // PostgresNetwork::names_database alone decides the backend. Any location it rejects opens as
  // the embedded SQLite store, and either backend's error text is passed on unchanged.
  if (PostgresNetwork::names_database(location.native())) {
    auto network = PostgresNetwork::open(location.native());
    if (!network) return tl::unexpected(network.error());
    return std::unique_ptr<Network>(std::move(*network));
  }
  auto network = SqliteNetwork::open(location);
  if (!network) return tl::unexpected(network.error());
  return std::unique_ptr<Network>(std::move(*network));
}

}  // namespace tovanel::service
