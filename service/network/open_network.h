// Opening the network a service shares with the others, by where it lives.
#pragma once

#include <filesystem>
#include <memory>

#include "service/network/network.h"

namespace tovanel::service {

// Opens the network that `location` names (a directory holding the
// embedded store, created with mode 0700 when missing) and brings its
// schema up to date.
[[nodiscard]] Result<std::unique_ptr<Network>> open_network(const std::filesystem::path& location);

}  // namespace tovanel::service
