#include "bin/tovanel-mcp/reply.h"

#include "base/command_line.h"

namespace tovanel::mcp {

std::string_view initialize_result() {
  static const std::string result =
      std::string(R"({"protocolVersion":"2024-11-05","capabilities":{"tools":{}},)"
                  R"("serverInfo":{"name":"tovanel","version":")") +
      std::string(base::kVersion) + R"("}})";
  return result;
}

void begin_reply(std::string& out, std::string_view id, ReplyKind kind) {
  out.append(R"({"jsonrpc":"2.0","id":)");
  // The id text is not re-encoded: a client matches replies by the exact
  // value it sent, spacing inside an object id included.
  out.append(id);
  out.append(kind == ReplyKind::Result ? R"(,"result":)" : R"(,"error":)");
}

void finish_reply(std::string& out) {
  out.push_back('}');
}

void append_reply(std::string& out, std::string_view id, ReplyKind kind, std::string_view body) {
  begin_reply(out, id, kind);
  out.append(body);
  finish_reply(out);
}

}  // namespace tovanel::mcp
