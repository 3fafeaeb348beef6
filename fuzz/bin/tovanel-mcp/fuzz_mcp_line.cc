// One input line of the agent tool server, from arbitrary bytes, through the
// same steps as the server's loop: framing, the size and UTF-8 checks, the
// envelope, dispatch and the reply. Tool calls decode their arguments as a
// request and answer with its encoding instead of reaching a service.
//
// Whatever is answered must be one JSON object: "jsonrpc" "2.0", the id text
// exactly as it came, then exactly one of "result" and "error".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bin/tovanel-mcp/line_framing.h"
#include "bin/tovanel-mcp/message.h"
#include "bin/tovanel-mcp/tool_arguments.h"
#include "bin/tovanel-mcp/tool_server.h"
#include "json/document.h"

namespace {

tovanel::mcp::ToolResult answer(std::string_view arguments) {
  auto request = tovanel::mcp::decode_arguments(arguments);
  if (!request) return tovanel::mcp::ToolResult::failure(request.error());
  return tovanel::mcp::ToolResult::success(tovanel::node::encode_request(*request));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovanel;
  static mcp::ToolServer server(-1, -1, answer);
  const std::string_view line =
      mcp::strip_line_end(std::string_view(reinterpret_cast<const char*>(data), size));
  if (line.size() > mcp::kMaxMessage || mcp::utf8_error(line)) return 0;

  std::string reply;
  if (!server.handle(line, reply)) return 0;

  auto input = json::Document::parse(line);
  auto output = json::Document::parse(reply);
  if (!input || !output) std::abort();
  const auto message = mcp::decode_message(*input);
  if (!message) std::abort();
  const auto members = output->root().members();
  if (members.size() != 3 || members[0].key() != "jsonrpc" || members[0].value.string() != "2.0" ||
      members[1].key() != "id" || output->raw(members[1].value) != message->id ||
      (members[2].key() != "result" && members[2].key() != "error")) {
    std::abort();
  }
  return 0;
}
