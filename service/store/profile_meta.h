// Small named values of the profile's own database (the `meta` table): the
// profile's account, its device identity, keys it holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/store/database.h"

namespace tovanel::service::profile_meta {

[[nodiscard]] Result<std::optional<std::string>> get(Database& db, std::string_view key);
// Inserts or replaces.
[[nodiscard]] Result<void> put(Database& db, std::string_view key, std::string_view value);
[[nodiscard]] Result<void> erase(Database& db, std::string_view key);

}  // namespace tovanel::service::profile_meta
