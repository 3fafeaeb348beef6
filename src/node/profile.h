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
//
// The network directory holds what several profiles on this machine share
// (the development service's accounts and devices). `TOVANEL_NETWORK`, when
// set and not empty, is used exactly as given; otherwise it is
// `app.tovanel.halvenreach.network` beside the default profile directory, the
// same for every profile, whatever TOVANEL_PROFILE says.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tovanel::node {

inline constexpr std::string_view kProfileDirectoryName = "app.tovanel.halvenreach";
inline constexpr std::string_view kNetworkDirectoryName = "app.tovanel.halvenreach.network";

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

// The network directory for `network` (TOVANEL_NETWORK) and `env` (whose
// `profile` is ignored: the default does not follow a chosen profile), or
// nullopt when there is no home directory to put the default in.
[[nodiscard]] std::optional<std::filesystem::path> resolve_network_path(
    std::optional<std::string_view> network, const ProfileEnvironment& env);

// The network directory of this process; stops like profile_path() when
// there is neither TOVANEL_NETWORK nor a home directory.
[[nodiscard]] std::filesystem::path network_path();

}  // namespace tovanel::node
