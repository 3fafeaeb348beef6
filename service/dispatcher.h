// Turns one request frame's payload into a step: decodes it as a request,
// finds the operation's handler in the routing table, and runs it.
//
// Operations that change the store run inside one transaction that commits
// before the reply is made, so every acknowledged change is durable; a
// failed handler rolls back everything it did. Each commit that changed rows
// advances the change clock. Operations without a route answer "<op> is not
// available in the development service".
#pragma once

#include <optional>
#include <string_view>

#include "node/request.h"
#include "service/context.h"
#include "service/step.h"

namespace tovanel::service {

class Dispatcher {
 public:
  explicit Dispatcher(Context& ctx) : ctx_(ctx) {}

  struct Handled {
    Step step;
    // The decoded request, when the payload was one (a held request is
    // handled again with it).
    std::optional<node::Request> request;
  };

  // Never fails as a whole: undecodable payloads give an error outcome with
  // the decoder's message and position.
  [[nodiscard]] Handled handle_payload(std::string_view payload);
  [[nodiscard]] Step handle(const node::Request& request);

 private:
  Context& ctx_;
};

}  // namespace tovanel::service
