/*
 * Decodes a tool call's arguments text into a service request inside a trace span, turning a
 * decoder failure into its message.
 */
#include "bin/tovanel-mcp/tool_arguments.h"

#include "trace/src/trace.h"

namespace tovanel::mcp {

tl::expected<node::Request, std::string> decode_arguments(std::string_view text) {
  trace::Span span("mcp.request_decode");
  auto request = node::decode_request(text);
  if (!request) return tl::unexpected(request.error().to_string());
  return std::move(*request);
}

}  // namespace tovanel::mcp
