// The UI's handle onto the request queue: admission of one request at a
// time against the shared budgets, never blocking.
//
// Made only by worker_queue::channel(); every other handle is a copy of that
// one, and all of them share one SenderState (a moved-from handle refuses
// every request as "worker unavailable"). When the last copy is dropped the
// request queue closes, which ends the request worker once it
// has taken what was queued. Safe to use from any thread (the UI thread in
// practice); admission takes no lock of its own: the budgets are reserved
// with compare-and-swap loops, and only the queue's short internal lock is
// taken to insert the request.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "desktop/workers/sender_state.h"
#include "node/request.h"

namespace tovanel::desktop::worker_queue {

// Longest `data` of an `input` request (64 KiB).
inline constexpr std::size_t kMaxInputData = 64 * 1024;

// Refusal texts.
inline constexpr std::string_view kInputTooLong =
    "Text exceeds the 64 KiB input limit; this action did not start";
inline constexpr std::string_view kUnsupported =
    "This operation is not supported by the app window";
inline constexpr std::string_view kBusy = "Tovanel is busy; this action did not start";
inline constexpr std::string_view kMemoryFull =
    "Tovanel request memory is full; this action did not start";
inline constexpr std::string_view kWorkerUnavailable =
    "Tovanel's worker is unavailable; this action did not start";

struct QueueEnds;

class RequestSender {
 public:
  // Admits `request` with an optional text revision and delivery generation
  // (none: the current shared generation). Returns the refusal text on
  // failure, which is also put into the rejection channel; the request is
  // then dropped. Never waits; allocates nothing beyond the request itself.
  [[nodiscard]] tl::expected<void, std::string_view> send_revision(
      node::Request request, std::optional<std::uint64_t> revision = std::nullopt,
      std::optional<std::uint64_t> generation = std::nullopt) const;

  // The shared counters as they are now.
  [[nodiscard]] std::uint64_t queued() const;
  [[nodiscard]] std::uint64_t queued_bytes() const;
  [[nodiscard]] std::uint64_t generation() const;

  // The shared state; the handle must not be moved-from.
  [[nodiscard]] const std::shared_ptr<SenderState>& state() const { return link_->state; }

 private:
  // The first handle onto a new queue; every other one is a copy of it, so
  // that only the last of them closes the queue.
  explicit RequestSender(std::shared_ptr<SenderState> state);
  friend tl::expected<QueueEnds, std::string> channel();

  // Closes the request queue when the last RequestSender goes away. Credits
  // keep the SenderState (and with it a sending end of the queue) alive, so
  // the queue cannot rely on its senders all being dropped.
  struct Link {
    explicit Link(std::shared_ptr<SenderState> s) : state(std::move(s)) {}
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link();
    std::shared_ptr<SenderState> state;
  };

  [[nodiscard]] tl::expected<void, std::string_view> refuse(std::string_view text,
                                                            std::uint64_t admit_span) const;

  std::shared_ptr<Link> link_;
};

}  // namespace tovanel::desktop::worker_queue
