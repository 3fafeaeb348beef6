// Opening the network a service shares with the others, by where it lives.
#pragma once

#include <filesystem>
#include <memory>

#include "service/network/network.h"

namespace tovanel::service {

// Opens the network that `location` names and brings its schema up to
// date: a postgresql:// (or postgres://) URI names a PostgreSQL database,
// anything else a directory holding the embedded store (created with mode
// 0700 when missing).
[[nodiscard]] Result<std::unique_ptr<Network>> open_network(const std::filesystem::path& location);

}  // namespace tovanel::service
