// The layout of the network's PostgreSQL database and the steps that bring
// an older one up to date.
//
// Several services, of different builds and on different machines, may
// start at the same moment: the steps run in one transaction under a
// transaction-level advisory lock, re-reading the version under the lock, so
// a step is never applied twice and a half-applied step never shows. A
// database written by a newer service is refused rather than guessed at.
// Steps are only ever appended: a shipped step is never edited.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "service/base/outcome.h"
#include "service/network/postgresql/postgres_connection.h"

namespace tovanel::service {

struct PostgresMigration {
  std::string_view what;  // for the service log
  const char* sql;
};

class PostgresSchema {
 public:
  // Advisory lock keys of this system ("tovanel" and a number).
  static constexpr std::int64_t kMigrationLock = 0x746f76616e656c01;
  static constexpr std::int64_t kWriteLock = 0x746f76616e656c02;

  [[nodiscard]] static std::span<const PostgresMigration> steps();
  [[nodiscard]] static std::int64_t current_version() {
    return static_cast<std::int64_t>(steps().size());
  }

  // Brings the database to current_version().
  [[nodiscard]] static Result<void> apply(PostgresConnection& db);
  // The database's version (0 when it has none yet).
  [[nodiscard]] static Result<std::int64_t> version(PostgresConnection& db);
};

}  // namespace tovanel::service
