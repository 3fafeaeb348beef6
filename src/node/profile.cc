/*
 * Works out the profile and network directories. The resolve functions apply the rules to a
 * ProfileEnvironment, and profile_path and network_path build one from this process, asking the
 * account database only when a default needs a home that HOME does not give.
 */
#include "node/profile.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/fatal.h"

namespace tovanel::node {

namespace {

std::optional<std::string_view> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string_view(v);
}

// The account database's home directory for this user, if it has one.
std::optional<std::string> account_home() {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the size has no fixed limit, and 16384 bytes is used then.
  std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

}  // namespace

std::optional<std::filesystem::path> resolve_profile_path(const ProfileEnvironment& e) {
  if (e.profile) return std::filesystem::path(*e.profile);
#if defined(__APPLE__)
  if (!e.home || e.home->empty()) return std::nullopt;
  return std::filesystem::path(*e.home) / "Library" / "Application Support" / kProfileDirectoryName;
#else
  // An empty or relative XDG_DATA_HOME is passed over, so XDG_DATA_HOME=data with HOME=/home/a
  // gives /home/a/.local/share/app.tovanel.halvenreach.
  if (e.xdg_data_home && e.xdg_data_home->starts_with('/')) {
    return std::filesystem::path(*e.xdg_data_home) / kProfileDirectoryName;
  }
  // An empty HOME would turn the default into a relative path; treat it as
  // no home at all.
  if (!e.home || e.home->empty()) return std::nullopt;
  return std::filesystem::path(*e.home) / ".local" / "share" / kProfileDirectoryName;
#endif
}

std::optional<std::filesystem::path> resolve_network_path(std::optional<std::string_view> network,
                                                          const ProfileEnvironment& e) {
  if (network && !network->empty()) return std::filesystem::path(*network);
  ProfileEnvironment defaults = e;
  // Clearing profile makes the lookup give the default profile directory, whose parent holds the
  // network directory: /home/a/.local/share/app.tovanel.halvenreach yields
  // /home/a/.local/share/app.tovanel.halvenreach.network.
  defaults.profile.reset();
  auto profile = resolve_profile_path(defaults);
  if (!profile) return std::nullopt;
  return profile->parent_path() / kNetworkDirectoryName;
}

namespace {

// This process's environment, with the account database's home filled in
// (into `storage`) when HOME is missing and the default will be needed.
ProfileEnvironment process_environment(bool need_home, std::optional<std::string>& storage) {
  // The views point into the environment. The account home is kept in the caller's `storage` so
  // that the view taken of it stays valid while the caller resolves the path.
  ProfileEnvironment e{env("TOVANEL_PROFILE"), env("XDG_DATA_HOME"), env("HOME")};
  if (need_home && (!e.home || e.home->empty())) {
    storage = account_home();
    if (storage) e.home = *storage;
  }
  return e;
}

}  // namespace

std::filesystem::path profile_path() {
  // Any value of TOVANEL_PROFILE, the empty one included, is used as is, so the home is then never
  // looked up.
  const bool need_home = !env("TOVANEL_PROFILE");
  std::optional<std::string> storage;
  auto path = resolve_profile_path(process_environment(need_home, storage));
  if (!path) base::fatal("application data directory");
  return *path;
}

std::filesystem::path network_path() {
  const auto network = env("TOVANEL_NETWORK");
  // Unlike TOVANEL_PROFILE, an empty TOVANEL_NETWORK falls back to the default, so the home lookup
  // is needed then too.
  const bool need_home = !network || network->empty();
  std::optional<std::string> storage;
  auto path = resolve_network_path(network, process_environment(need_home, storage));
  if (!path) base::fatal("application data directory");
  return *path;
}

}  // namespace tovanel::node
