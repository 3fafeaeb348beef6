// The one tool this server offers: its name, the manual agents read as its
// description, and the JSON schema of its arguments.
#pragma once

#include <string_view>

namespace tovanel::mcp {

inline constexpr std::string_view kToolName = "tovanel";

// The descriptor object, compact: `name`, `description`, `inputSchema`.
[[nodiscard]] std::string_view tool_descriptor();

// The "tools/list" result: {"tools":[<descriptor>]}.
[[nodiscard]] std::string_view tools_list_result();

}  // namespace tovanel::mcp
