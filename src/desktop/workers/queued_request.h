// One request on its way through the request queue, with what the worker
// needs to know about where it came from.
//
// Owned by whoever holds it (the queue, the worker's deferred list, the
// account worker); dropping it releases its credit.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "desktop/workers/credit.h"
#include "node/request.h"

namespace tovanel::desktop::worker_queue {

// The revision of a request that carries none.
inline constexpr std::uint64_t kNoRevision = std::numeric_limits<std::uint64_t>::max();

struct QueuedRequest {
  node::Request request;
  // None for requests the worker makes itself: those never count against
  // the admission budgets.
  std::optional<Credit> credit;
  // The span that admitted it (0 when tracing is off or there was none).
  std::uint64_t trace = 0;
  // Text revision of the field that produced it, or kNoRevision.
  std::uint64_t revision = kNoRevision;
  // The delivery generation it was admitted under.
  std::uint64_t generation = 0;

  [[nodiscard]] bool has_revision() const { return revision != kNoRevision; }
  [[nodiscard]] bool user_request() const { return credit.has_value(); }

  // A request of the worker's own: no credit, no revision.
  [[nodiscard]] static QueuedRequest worker_made(node::Request request, std::uint64_t trace = 0) {
    return QueuedRequest{std::move(request), std::nullopt, trace, kNoRevision, 0};
  }
};

}  // namespace tovanel::desktop::worker_queue
