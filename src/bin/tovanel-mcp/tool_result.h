// The outcome of one tool call as the agent sees it. Failures of a tool
// call are results too, never JSON-RPC errors: the agent reads their text.
#pragma once

#include <string>

namespace tovanel::mcp {

enum class Outcome : unsigned char { Success, Failure };

struct ToolResult {
  Outcome outcome = Outcome::Success;
  // Success: the compact JSON text of the service's reply value.
  // Failure: the failure's message.
  std::string text;

  [[nodiscard]] static ToolResult success(std::string json) {
    return {Outcome::Success, std::move(json)};
  }
  [[nodiscard]] static ToolResult failure(std::string message) {
    return {Outcome::Failure, std::move(message)};
  }
};

// Appends the result object: {"content":[{"type":"text","text":...}]}, with
// "isError":true first for a failure.
void append_tool_result(std::string& out, const ToolResult& result);

}  // namespace tovanel::mcp
