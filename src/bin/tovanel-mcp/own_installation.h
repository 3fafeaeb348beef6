// This program's own installation, asked for on every tool call: the
// "tovanel-service" it starts is the file of that name beside its own
// executable. The kernel's link to the running file ("/proc/self/exe") names
// that file even when the program was started through a relative path or
// another link, and does not depend on argv[0]; the link's text changes when
// the file or a directory above it is moved. The directory is resolved again
// only then, so an unchanged installation costs one read of the link.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <tl/expected.hpp>

namespace tovanel::mcp {

class OwnInstallation {
 public:
  // "tovanel-service" in installation_directory() of the running
  // executable; valid until the next call. Failures as there, or the
  // system's message when the link cannot be read.
  [[nodiscard]] tl::expected<std::reference_wrapper<const std::filesystem::path>, std::string>
  service_executable();

 private:
  std::string link_;  // the link's text the directory was resolved from
  std::filesystem::path service_;
};

}  // namespace tovanel::mcp
