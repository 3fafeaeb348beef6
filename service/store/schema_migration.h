// The layout of the service's database and the steps that bring an older
// file up to date.
//
// The version lives in SQLite's user_version. Each step runs in its own
// transaction together with the version bump, so a file is always at exactly
// one version; a file written by a newer service is refused rather than
// guessed at.
#pragma once

#include "service/store/database.h"

namespace tovanel::service {

class SchemaMigration {
 public:
  static constexpr int kCurrentVersion = 4;

  // Brings `db` from its version to kCurrentVersion. `target` lets tests
  // create a file at an older version.
  [[nodiscard]] static Result<void> apply(Database& db, int target = kCurrentVersion);

  [[nodiscard]] static Result<int> version(Database& db);
};

}  // namespace tovanel::service
