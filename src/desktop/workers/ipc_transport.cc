/*
 * Forwards each request through node::ipc::call with the stored profile, turning a failure into
 * its message text.
 */
#include "desktop/workers/ipc_transport.h"

#include "node/ipc/transport.h"

namespace tovanel::desktop {

tl::expected<json::Document, std::string> IpcTransport::call(const node::Request& request) {
  auto reply = node::ipc::call(profile_, request);
  if (!reply) return tl::unexpected(reply.error().message());
  return std::move(*reply);
}

}  // namespace tovanel::desktop
