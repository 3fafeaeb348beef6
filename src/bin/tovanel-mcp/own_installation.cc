/*
 * Finds the service executable beside this program's running file. The answer is cached against
 * the text of /proc/self/exe, so the directory is resolved again only when that link's text
 * changes or nothing is cached.
 */
#include "bin/tovanel-mcp/own_installation.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "bin/tovanel-mcp/installation.h"

namespace tovanel::mcp {

tl::expected<std::reference_wrapper<const std::filesystem::path>, std::string>
OwnInstallation::service_executable() {
  constexpr const char* kSelf = "/proc/self/exe";
  char buffer[PATH_MAX + 1];
  ssize_t n = ::readlink(kSelf, buffer, sizeof(buffer));
  // A result that fills the whole buffer may have been cut short by readlink, so it counts as too
  // long.
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof(buffer)) {
    link_.clear();
    const int code = n < 0 ? errno : ENAMETOOLONG;
    return tl::unexpected(std::error_code(code, std::generic_category()).message());
  }
  const std::string_view link(buffer, static_cast<std::size_t>(n));
  if (link_.empty() || link != link_) {
    link_.clear();
    auto directory = installation_directory(kSelf);
    if (!directory) return tl::unexpected(std::move(directory.error()));
    service_ = *directory / kServiceExecutable;
    link_ = link;
  }
  return std::cref(service_);
}

}  // namespace tovanel::mcp
