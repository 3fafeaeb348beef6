// Test support: the two places a network can live, for tests that run one
// table of cases against both. SQLite: a directory beside the test's
// profiles. PostgreSQL: a fresh database in this test process's throw-away
// cluster (started on first use), reached through its Unix socket.
//
//   class MyTest : public ::testing::TestWithParam<Backend> { ... };
//   INSTANTIATE_TEST_SUITE_P(Backends, MyTest, kBothBackends, backend_name);
//
// and `network_location(GetParam(), dir)` for the TOVANEL_NETWORK value.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/postgres_cluster.h"

namespace tovanel::service::testing {

enum class Backend : unsigned char { Sqlite, Postgres };

inline const auto kBothBackends = ::testing::Values(Backend::Sqlite, Backend::Postgres);

inline std::string backend_name(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

// The network location for a test whose private directory is `dir`; fails
// the test (and returns "") when the cluster cannot start.
inline std::string network_location(Backend backend, const std::filesystem::path& dir) {
  if (backend == Backend::Sqlite) return (dir / "net").string();
  auto* cluster = tovanel::testing::PostgresCluster::shared();
  if (cluster == nullptr) {
    ADD_FAILURE() << "no PostgreSQL cluster: " << tovanel::testing::PostgresCluster::start_error();
    return {};
  }
  auto uri = cluster->create_database();
  if (!uri) {
    ADD_FAILURE() << uri.error();
    return {};
  }
  return *uri;
}

}  // namespace tovanel::service::testing
