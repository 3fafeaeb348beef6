/*
 * Admits one UI request into the worker's request queue without blocking. It checks the input
 * length and cost, reserves a shared slot and then the bytes with compare-and-swap loops, and
 * queues the request with a Credit holding that cost. Each refusal is traced, offered to the
 * rejection channel and returned as text. Slots are reserved before bytes, so a byte refusal must
 * hand its slot back. Link closes the queue when the last handle goes, even while credits keep the
 * SenderState alive.
 */
#include "desktop/workers/request_sender.h"

#include <atomic>

#include "desktop/workers/request_cost.h"
#include "runtime/input_kind.h"
#include "trace/src/trace.h"

namespace tovanel::desktop::worker_queue {

namespace {

// Takes one slot unless 32 are taken.
bool reserve_slot(std::atomic<std::uint64_t>& queued) {
  // On failure compare_exchange_weak reloads `now`, so the limit is checked again against the
  // fresh count; a spurious failure only loops.
  std::uint64_t now = queued.load(std::memory_order_acquire);
  do {
    if (now >= kMaxQueued) return false;
  } while (!queued.compare_exchange_weak(now, now + 1, std::memory_order_acq_rel,
                                         std::memory_order_acquire));
  return true;
}

// Adds `cost` unless the total would pass 2 MiB.
bool reserve_bytes(std::atomic<std::uint64_t>& queued_bytes, std::uint64_t cost) {
  std::uint64_t now = queued_bytes.load(std::memory_order_acquire);
  do {
    // Comparing cost with the room left avoids overflowing now + cost: with now = kMaxQueuedBytes
    // - 10, a cost of 20 is refused and a cost of 10 is admitted.
    if (now > kMaxQueuedBytes || cost > kMaxQueuedBytes - now) return false;
  } while (!queued_bytes.compare_exchange_weak(now, now + cost, std::memory_order_acq_rel,
                                               std::memory_order_acquire));
  return true;
}

}  // namespace

RequestSender::Link::~Link() {
  state->queue().close();
}

RequestSender::RequestSender(std::shared_ptr<SenderState> state)
    : link_(std::make_shared<Link>(std::move(state))) {}

tl::expected<void, std::string_view> RequestSender::send_revision(
    node::Request request, std::optional<std::uint64_t> revision,
    std::optional<std::uint64_t> generation) const {
  // A moved-from handle has no queue to admit to.
  if (!link_) return tl::unexpected(kWorkerUnavailable);
  const std::shared_ptr<SenderState>& state = link_->state;
  const node::Input* input = std::get_if<node::Input>(&request);
  // Only app input is traced here: it is the one request per keystroke.
  std::optional<trace::Span> admit;
  if (input != nullptr) {
    admit.emplace(trace::Name("ui.input.admit"));
    if (input->kind == runtime::input_kind_code(runtime::InputKind::click)) {
      trace::mark("ui.input.admit.click");
    }
  }
  // Zero stands for no span when the request is not app input.
  const std::uint64_t admit_span = admit ? admit->id() : 0;

  if (input != nullptr && input->data.size() > kMaxInputData) {
    return refuse(kInputTooLong, admit_span);
  }
  const std::optional<std::uint64_t> cost = admission_cost(request);
  // Requests with no admission cost are never queued.
  if (!cost) return refuse(kUnsupported, admit_span);
  if (!reserve_slot(state->queued)) return refuse(kBusy, admit_span);
  if (!reserve_bytes(state->queued_bytes, *cost)) {
    // Gives back the slot reserved just above, since this request will not be queued.
    state->queued.fetch_sub(1, std::memory_order_acq_rel);
    return refuse(kMemoryFull, admit_span);
  }

  QueuedRequest queued{
      std::move(request), Credit(state, *cost), admit_span, revision.value_or(kNoRevision),
      generation ? *generation : state->generation.load(std::memory_order_acquire)};
  // On failure the request, and with it the credit, is dropped by the time
  // try_send returns.
  if (state->queue().try_send(Message(std::move(queued))) != SendStatus::Sent) {
    return refuse(kWorkerUnavailable, admit_span);
  }
  return {};
}

tl::expected<void, std::string_view> RequestSender::refuse(std::string_view text,
                                                           std::uint64_t admit_span) const {
  trace::mark_related("ui.input.rejected", admit_span);
  (void)link_->state->rejections().try_send(text);
  return tl::unexpected(text);
}

std::uint64_t RequestSender::queued() const {
  // A moved-from handle reports zero.
  return link_ ? link_->state->queued.load(std::memory_order_acquire) : 0;
}
std::uint64_t RequestSender::queued_bytes() const {
  return link_ ? link_->state->queued_bytes.load(std::memory_order_acquire) : 0;
}
std::uint64_t RequestSender::generation() const {
  return link_ ? link_->state->generation.load(std::memory_order_acquire) : 0;
}

}  // namespace tovanel::desktop::worker_queue
