// Facts the request worker writes into a service reply for the UI
// (`activate_session`, `runtime_restored`, `input_response`).
//
// The parsed reply is read-only, so setting members writes the reply again
// with each named member replaced where it stands (or appended when it is
// missing) and parses the result. Replies that are not objects have no
// members to set and are returned unchanged.
#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>

#include "json/document.h"

namespace tovanel::desktop {

struct ReplyFlag {
  std::string_view name;
  bool value = false;
};

[[nodiscard]] json::Document with_flags(json::Document reply,
                                        std::initializer_list<ReplyFlag> flags);

}  // namespace tovanel::desktop
