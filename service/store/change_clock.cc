/*
 * Answers a wait at once unless the caller's token matches both the current generation and
 * sequence.
 */
#include "service/store/change_clock.h"

namespace tovanel::service {

ChangeWaitDecision ChangeClock::decide(const std::optional<node::ChangeToken>& after) const {
  if (!after || after->generation != generation_ || after->sequence != sequence_) {
    return ChangeWaitDecision::Answer;
  }
  return ChangeWaitDecision::Hold;
}

}  // namespace tovanel::service
