// The element of the request queue: a request admitted by a sender, or a
// change notice from the change watch.
#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "desktop/workers/queued_request.h"
#include "node/records.h"

namespace tovanel::desktop::worker_queue {

// Longest error text a stopped notice carries.
inline constexpr std::size_t kMaxNoticeError = 512;

// What one change wait ended with: a new change token, or (stopped) the
// text of the failure, at most kMaxNoticeError bytes.
struct ChangeNotice {
  std::variant<node::ChangeToken, std::string> outcome;

  [[nodiscard]] bool stopped() const { return outcome.index() == 1; }
};

using Message = std::variant<QueuedRequest, ChangeNotice>;

}  // namespace tovanel::desktop::worker_queue
