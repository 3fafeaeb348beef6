#include "bin/tovanel-mcp/installation.h"

#include <system_error>

namespace tovanel::mcp {

namespace fs = std::filesystem;

tl::expected<fs::path, std::string> installation_directory(const fs::path& executable) {
  std::error_code ec;
  // Resolving every link matters: an agent often starts the server through a
  // link in a bin directory, and the service belongs beside the real file.
  fs::path resolved = fs::canonical(executable, ec);
  if (ec) return tl::unexpected(ec.message());
  const fs::path name = resolved.filename();
  if (name.empty() || name == "." || name == "..") {
    return tl::unexpected(std::string(kMissingInstallation));
  }
  return resolved.parent_path();
}

}  // namespace tovanel::mcp
