// The layout of the network database and the steps that bring an older file
// up to date.
//
// Several services open the same file, possibly at the same moment and
// possibly of different builds: each step runs in its own write transaction
// that re-reads the version first, so two services never apply one step
// twice, and a file written by a newer service is refused.
#pragma once

#include <span>
#include <string_view>

#include "service/store/database.h"

namespace tovanel::service {

struct NetworkMigration {
  std::string_view what;  // for the service log
  const char* sql;
};

class NetworkSchema {
 public:
  // Step N takes a file from version N to N + 1. Steps are only ever
  // appended: a shipped step is never edited.
  [[nodiscard]] static std::span<const NetworkMigration> steps();
  [[nodiscard]] static int current_version() { return static_cast<int>(steps().size()); }

  // Brings `db` to current_version().
  [[nodiscard]] static Result<void> apply(Database& db);
};

}  // namespace tovanel::service
