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
//
// The network's write lock stops every other service of the network, so
// nothing slow runs under it: a handler's slow work (a bundle's copy, a key
// derivation) is done before the transactions begin (see StagedWork), and
// the handler then runs again under them.
// Operations without a route answer "<op> is not available in the
// development service".
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "node/request.h"
#include "service/operations/context.h"
#include "service/operations/step.h"

namespace tovanel::service {

// Logged when settling first finds the network's write lock taken.
inline constexpr std::string_view kSettleBusyLine =
    "the network is busy; settling with it again shortly";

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
  // clock (the event loop then wakes the held requests). Never waits for
  // another service's write: when a settle step finds the network's lock
  // taken, the settle is owed and settle_retry_in() says when to call this
  // again (a few times, ever later; after that the next change or poll
  // tries again).
  void absorb_network_changes();
  // How soon absorb_network_changes wants to be called again for a settle
  // that found the network busy; none when nothing is owed or it gave up
  // for now.
  [[nodiscard]] std::optional<std::chrono::milliseconds> settle_retry_in() const {
    return settle_retry_in_;
  }

  // Settles the profile against the network once, as at start-up (waiting
  // for the network's lock when another service holds it).
  [[nodiscard]] Outcome settle();

  // How many times a busy settle is tried again soon, and the first delay
  // (doubled each time up to the cap): about four seconds in all.
  static constexpr int kSettleRetries = 14;
  static constexpr std::chrono::milliseconds kSettleRetryDelay{5};
  static constexpr std::chrono::milliseconds kSettleRetryCap{500};
  // Runs of a handler, each after the slow work the one before noted.
  static constexpr int kStagedRuns = 4;

 private:
  enum class Stores : unsigned char { Profile, ProfileAndNetwork };
  // Whether a network transaction waits for the lock or gives up at once.
  enum class LockWait : unsigned char { Wait, DoNotWait };

  [[nodiscard]] Step write(Stores stores, const std::function<Step(Context&)>& body);
  [[nodiscard]] Step write(Stores stores, LockWait wait, const std::function<Step(Context&)>& body);
  [[nodiscard]] Step write_once(Stores stores, LockWait wait,
                                const std::function<Step(Context&)>& body);
  [[nodiscard]] Outcome settle(LockWait wait);

  Context& ctx_;
  // The last write_once gave up on a busy network lock.
  bool busy_ = false;
  bool settle_owed_ = false;
  int settle_retries_ = 0;
  std::optional<std::chrono::milliseconds> settle_retry_in_;
};

}  // namespace tovanel::service
