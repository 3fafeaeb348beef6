// Turns one request frame's payload into a step: decodes it as a request,
// finds the operation's handler in the routing table, and runs it.
//
// Operations that change the store run inside one transaction that commits
// before the reply is made, so every acknowledged change is durable; a
// failed handler rolls back everything it did. Operations that change the
// network run inside a network transaction as well, committed before the
// profile's (a failure of either rolls back both; should the profile's
// commit fail after the network's, the next start settles the profile from
// the network). A handler may keep what it wrote although it fails (a wrong
// sign-in code still counts as an attempt: Context::commit_failure). Each
// commit that changed rows advances the change clock.
// Operations without a route answer "<op> is not available in the
// development service".
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "node/request.h"
#include "service/operations/context.h"
#include "service/operations/step.h"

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

  // Reads what other services committed to the network; when any of it
  // concerns this service, settles the profile and advances the change
  // clock (the event loop then wakes the held requests).
  void absorb_network_changes();

  // Settles the profile against the network once, as at start-up.
  [[nodiscard]] Outcome settle();

 private:
  enum class Stores : unsigned char { Profile, ProfileAndNetwork };
  [[nodiscard]] Step write(Stores stores, const std::function<Step(Context&)>& body);

  Context& ctx_;
};

}  // namespace tovanel::service
