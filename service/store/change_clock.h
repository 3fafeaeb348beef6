// The store's position in its history as clients see it: a generation chosen
// at random at each start of the service, and a sequence that advances with
// every committed change.
//
// A client's token from an earlier start (another generation) or from before
// the latest change is answered at once; only a token equal to the current
// one waits. A token claiming a sequence this generation never reached is
// answered at once too: holding it would wait for a change the client
// cannot have seen.
#pragma once

#include <cstdint>
#include <optional>

#include "node/records.h"
#include "store/id.h"

namespace tovanel::service {

enum class ChangeWaitDecision : unsigned char { Answer, Hold };

class ChangeClock {
 public:
  explicit ChangeClock(store::Id generation) : generation_(generation) {}

  [[nodiscard]] node::ChangeToken current() const { return {generation_, sequence_}; }
  // Called once per committed change.
  void advance() { ++sequence_; }

  [[nodiscard]] ChangeWaitDecision decide(const std::optional<node::ChangeToken>& after) const;

 private:
  store::Id generation_;
  std::uint64_t sequence_ = 0;
};

}  // namespace tovanel::service
