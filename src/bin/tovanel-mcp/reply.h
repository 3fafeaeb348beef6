// One output line's JSON-RPC reply: `jsonrpc`, the request's `id` text as
// it came, then either `result` or `error`.
#pragma once

#include <string>
#include <string_view>

namespace tovanel::mcp {

inline constexpr std::string_view kInitializeResult =
    R"({"protocolVersion":"2024-11-05","capabilities":{"tools":{}},)"
    R"("serverInfo":{"name":"tovanel","version":"0.1.0"}})";
inline constexpr std::string_view kMethodNotFound =
    R"({"code":-32601,"message":"Method not found"})";

enum class ReplyKind : unsigned char { Result, Error };

// Appends everything of the reply before its body: {"jsonrpc":"2.0","id":
// <id>,"result": (or "error":). The caller appends the body (one JSON value)
// and then finish_reply.
void begin_reply(std::string& out, std::string_view id, ReplyKind kind);
// Closes the reply object.
void finish_reply(std::string& out);

// A whole reply whose body is already encoded.
void append_reply(std::string& out, std::string_view id, ReplyKind kind, std::string_view body);

}  // namespace tovanel::mcp
