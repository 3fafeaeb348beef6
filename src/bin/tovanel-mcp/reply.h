// One output line's JSON-RPC reply: `jsonrpc`, the request's `id` text as
// it came, then either `result` or `error`.
#pragma once

#include <string>
#include <string_view>

namespace tovanel::mcp {

// The initialize result, naming the server with the version "--version"
// prints.
[[nodiscard]] std::string_view initialize_result();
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
