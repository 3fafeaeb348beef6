// The builds the database knows: every bundle imported into the build store,
// with its display name.
#pragma once

#include <optional>
#include <string>

#include "service/store/build_store.h"
#include "service/store/database.h"

namespace tovanel::service {

class BuildRows {
 public:
  // Records an imported build; a build imported before stays as it is.
  [[nodiscard]] static Result<void> record(Database& db, const ImportedBuild& build);
  // The display name of a known build, or nothing.
  [[nodiscard]] static Result<std::optional<std::string>> name(Database& db, std::string_view id);
};

}  // namespace tovanel::service
