/*
 * Writes a tool result as a single text content item through json::Writer, adding isError true
 * only for a failure, so a success carries no such member.
 */
#include "bin/tovanel-mcp/tool_result.h"

#include "json/writer.h"

namespace tovanel::mcp {

void append_tool_result(std::string& out, const ToolResult& result) {
  json::Writer w(out);
  w.begin_object();
  if (result.outcome == Outcome::Failure) {
    w.key("isError");
    w.boolean(true);
  }
  w.key("content");
  w.begin_array();
  w.begin_object();
  w.key("type");
  w.string("text");
  w.key("text");
  w.string(result.text);
  w.end_object();
  w.end_array();
  w.end_object();
}

}  // namespace tovanel::mcp
