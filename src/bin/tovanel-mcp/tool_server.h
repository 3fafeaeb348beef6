// The agent tool server: JSON-RPC 2.0 messages, one per line, between an
// input and an output descriptor (standard input and output in the program).
//
// Strictly sequential: one line is read, handled completely (a tool call
// may block for as long as the service takes, a change wait included), at
// most one reply line is written, and only then is the next line read.
//
// Input rules:
// - a line ends at "\n"; a final "\r" before it is dropped too; a last line
//   without "\n" before the end of input is handled like any other;
// - a line longer than 4 MiB after framing, or one that is not UTF-8, ends
//   the server with status 1 and one line on standard error ("MCP input: MCP
//   message exceeds 4 MiB", "MCP input is not UTF-8: <where>"); so does a
//   read error ("MCP input: <system message>");
// - a line that is not a JSON object with an `id` (notifications, empty and
//   blank lines, invalid JSON, a repeated `id`, `method` or `params`) gets no
//   reply at all;
// - "initialize", "tools/list" and "tools/call" of the tool "tovanel" are
//   answered with their results; anything else with an `id` gets the
//   -32601 "Method not found" error.
// The end of input ends the server with status 0; a service it launched
// keeps running.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "bin/tovanel-mcp/line_reader.h"
#include "bin/tovanel-mcp/tool_runner.h"

namespace tovanel::mcp {

// Runs one tool call given the exact JSON text of its arguments.
using ToolCaller = std::function<ToolResult(std::string_view arguments)>;

class ToolServer {
 public:
  // Reads from `input` and writes to `output`; neither is owned or closed.
  // Reserves the line buffer at once (one largest line plus "\r\n"). Tool
  // calls go to a ToolRunner of the server's own.
  ToolServer(int input, int output);
  // The same, with tool calls going to `caller` instead (fuzzing and tests
  // that must not reach a service).
  ToolServer(int input, int output, ToolCaller caller);

  // The default caller refers to this server's own runner.
  ToolServer(const ToolServer&) = delete;
  ToolServer& operator=(const ToolServer&) = delete;

  // Serves until the input ends (0) or a fatal input or output error (1).
  [[nodiscard]] int run();

  // Handles one framed line; returns false when it gets no reply, else
  // leaves the reply (without line end) in `reply`, which is cleared first.
  [[nodiscard]] bool handle(std::string_view line, std::string& reply);

 private:
  // Writes the reply and "\n" as one line. The system's message on failure.
  [[nodiscard]] tl::expected<void, std::string> write_line(std::string& reply);

  LineReader reader_;
  int output_;
  std::string line_;
  std::string reply_;
  ToolRunner runner_;
  ToolCaller caller_;
};

}  // namespace tovanel::mcp
