// Test support: a throw-away PostgreSQL cluster in a temporary directory,
// reachable only through a Unix socket in that directory (no TCP port), with
// a database of its own for each test and an unprivileged login role that
// owns it, as a team's administrator would set it up.
//
// The server refuses to run as root, and CI runs tests as root: then the
// cluster's files belong to the "postgres" system account and the server's
// programs run as that account (runuser); otherwise they run as the caller.
// The binaries come from `pg_config --bindir`, else the Debian directory of
// version 15.
//
// The cluster is stopped (immediate shutdown) and its directory removed when
// the object goes. Not thread-safe; one object per test process is enough.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <tl/expected.hpp>

namespace tovanel::testing {

class PostgresCluster {
 public:
  struct Options {
    // Off in tests (a crash of the machine loses nothing a test needs);
    // benchmarks keep the server's durable default.
    bool durable = false;
  };

  // initdb, then start; the failure text carries the server's log.
  [[nodiscard]] static tl::expected<std::unique_ptr<PostgresCluster>, std::string> start(
      Options options);
  // One cluster for the whole test process, started on first use and
  // stopped at exit; nullptr when it cannot start (then `start_error`).
  [[nodiscard]] static PostgresCluster* shared();
  [[nodiscard]] static const std::string& start_error();

  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;
  ~PostgresCluster();

  // Creates a fresh database owned by the login role and returns the
  // connection URI a service is given, for example
  // "postgresql://tovanel@/t3?host=/tmp/tvpg-AbC123".
  [[nodiscard]] tl::expected<std::string, std::string> create_database();
  // The superuser's URI for `database` (tests that look behind the service).
  [[nodiscard]] std::string admin_uri(const std::string& database) const;

  [[nodiscard]] const std::filesystem::path& directory() const { return dir_; }
  // The database that the last create_database() made.
  [[nodiscard]] const std::string& last_database() const { return last_; }

  // The role the services log in as: no superuser, no CREATEDB, only the
  // owner of its databases.
  static constexpr const char* kRole = "tovanel";

 private:
  PostgresCluster() = default;

  std::filesystem::path dir_;
  std::filesystem::path bin_;
  bool as_postgres_ = false;
  bool running_ = false;
  int next_ = 0;
  std::string last_;
};

}  // namespace tovanel::testing
