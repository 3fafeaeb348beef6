// Where this program is installed: the service it starts is the
// "tovanel-service" file beside its own executable.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace tovanel::mcp {

inline constexpr std::string_view kServiceExecutable = "tovanel-service";
inline constexpr std::string_view kMissingInstallation = "missing installation directory";

// The directory of `executable` once every symbolic link in it is followed.
// Failures: the system's message when the path cannot be resolved;
// kMissingInstallation when the resolved path ends in no ordinary name.
[[nodiscard]] tl::expected<std::filesystem::path, std::string> installation_directory(
    const std::filesystem::path& executable);

}  // namespace tovanel::mcp
