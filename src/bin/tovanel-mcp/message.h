// The JSON-RPC envelope of one input line, and the parameters of a tool
// call.
//
// Both are views into the parsed line: the id and the call's arguments are
// kept as their exact source text (the id is echoed byte for byte, the
// arguments are decoded on their own so that positions in their errors
// count from the start of the arguments).
#pragma once

#include <optional>
#include <string_view>

#include "json/document.h"

namespace tovanel::mcp {

// `params` of "tools/call".
struct Call {
  std::string_view name;
  // The exact text of `arguments`, or "null" when it is absent or null.
  std::string_view arguments;
};

struct Message {
  // The exact text of `id`, whatever JSON value it is.
  std::string_view id;
  // `method` when it is a string, else nullopt (absent, null or another type).
  std::optional<std::string_view> method;
  // The `params` value, or nullptr when absent or null.
  const json::Value* params = nullptr;
};

// Decodes the envelope: the document's root must be an object holding `id`.
// `id`, `method` and `params` are matched by exact name and each may appear
// once; every other member is ignored. nullopt when the line is not a
// message (a notification has no id and decodes to nullopt too). The result
// refers to `doc`.
[[nodiscard]] std::optional<Message> decode_message(const json::Document& doc);

// Decodes `params` as a Call: an object with a string `name` and optional
// `arguments`, each at most once, other members ignored. nullopt otherwise.
[[nodiscard]] std::optional<Call> decode_call(const json::Document& doc, const json::Value* params);

}  // namespace tovanel::mcp
