// The desktop's service transport: every request on a fresh connection to
// the profile's local service socket (node::ipc::call). The request worker
// has made sure the service runs before it sends anything.
//
// Keeps no state besides the profile path; each call owns its connection.
#pragma once

#include <filesystem>
#include <string>

#include "desktop/workers/service_transport.h"

namespace tovanel::desktop {

class IpcTransport final : public ServiceTransport {
 public:
  explicit IpcTransport(std::filesystem::path profile) : profile_(std::move(profile)) {}

  [[nodiscard]] tl::expected<json::Document, std::string> call(
      const node::Request& request) override;

 private:
  std::filesystem::path profile_;
};

}  // namespace tovanel::desktop
