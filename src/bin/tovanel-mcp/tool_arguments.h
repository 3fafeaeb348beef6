// A tool call's arguments as a service request.
#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "node/request.h"

namespace tovanel::mcp {

// Decodes the arguments text (the exact JSON text of `arguments`, "null"
// when the call had none) as one request: `op` names the operation, its
// members are taken from the same object and everything else is ignored.
// A failure is the decoder's message followed by " at line L column C"
// when the position is known, counted from 1 within `text`.
[[nodiscard]] tl::expected<node::Request, std::string> decode_arguments(std::string_view text);

}  // namespace tovanel::mcp
