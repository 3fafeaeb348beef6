// The profile directory: where the local service keeps its socket, store and
// files for this user.
//
// `TOVANEL_PROFILE`, when set, is used exactly as given (not normalised, not
// made absolute; the empty string is the empty path). Otherwise the default
// depends on the platform: on Linux `$XDG_DATA_HOME/app.tovanel.halvenreach`
// when XDG_DATA_HOME is an absolute path, else
// `<home>/.local/share/app.tovanel.halvenreach`; on macOS
// `<home>/Library/Application Support/app.tovanel.halvenreach`. The home is
// `HOME`, else the account database's entry for the user.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tovanel::node {

inline constexpr std::string_view kProfileDirectoryName = "app.tovanel.halvenreach";

// What the default depends on, gathered so that the rule can be tested
// without touching the process environment.
struct ProfileEnvironment {
  std::optional<std::string_view> profile;        // TOVANEL_PROFILE
  std::optional<std::string_view> xdg_data_home;  // XDG_DATA_HOME
  std::optional<std::string_view> home;           // HOME, else the account database
};

// The profile directory for `env`, or nullopt when there is no home
// directory to put the default in.
[[nodiscard]] std::optional<std::filesystem::path> resolve_profile_path(
    const ProfileEnvironment& env);

// The profile directory of this process. With no TOVANEL_PROFILE and no home
// directory at all, the program stops (base::fatal): "application data
// directory" on standard error, then abort.
[[nodiscard]] std::filesystem::path profile_path();

}  // namespace tovanel::node
