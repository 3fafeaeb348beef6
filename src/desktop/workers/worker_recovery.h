// The account worker: a thread ("tovanel-recovery-ipc", 2 MiB stack) that
// runs account requests one at a time on a connection of its own, apart
// from the request worker, and can cut off a device-recovery request that
// waits for another device's approval.
//
// Owned by the request worker; `send` and `cancel_begin` are called from
// that thread. Answers go straight to the UI on the shared response channel,
// tagged with their account operation. One mutex guards the shared state
// and is never held across a connection or an exchange, so cancelling and
// dropping never wait for the service. Dropping the Worker ends an exchange
// in progress at once; its answer is not sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "desktop/workers/channel.h"
#include "desktop/workers/queued_request.h"
#include "desktop/workers/worker_response.h"
#include "desktop/workers/worker_thread.h"

namespace tovanel::desktop::worker_recovery {

inline constexpr std::size_t kRecoveryStack = 2 * 1024 * 1024;
inline constexpr std::string_view kThreadName = "tovanel-recovery-ipc";
// Longest text an account request may carry.
inline constexpr std::size_t kMaxAccountText = 880;

inline constexpr std::string_view kNotAccount = "This operation does not use the account worker";
inline constexpr std::string_view kTooLong =
    "Account request is too long; this action did not start";
inline constexpr std::string_view kStopped = "Recovery worker stopped";
inline constexpr std::string_view kBusy = "Account operation is busy; this action did not start";
inline constexpr std::string_view kGenerationExhausted =
    "Recovery request generation exhausted; reopen Tovanel";

// Whether the account worker runs `request`.
[[nodiscard]] bool is_account_request(const node::Request& request);

// The answer to deliver for a request: for the five device-recovery
// requests the record {"device_recovery": answer, "device_action": ...,
// "inspected_code": code or null}; for other account requests the answer
// unchanged.
[[nodiscard]] ReplyResult response(const node::Request& request, json::Document answer);

class Worker {
 public:
  // Starts the thread. Fails with the system's message, leaving nothing.
  [[nodiscard]] static tl::expected<Worker, std::string> start(const std::filesystem::path& profile,
                                                               Sender<WorkerResponse> responses);

  ~Worker();
  Worker(Worker&&) noexcept = default;
  Worker& operator=(Worker&&) = delete;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Hands an account request over without waiting. On refusal the request
  // is dropped (its credit released) and the text returned.
  [[nodiscard]] tl::expected<void, std::string_view> send(worker_queue::QueuedRequest request);

  // Cancels every begin-device-recovery handed over so far, cutting off the
  // one in flight.
  [[nodiscard]] tl::expected<void, std::string_view> cancel_begin();

  // State shared with the thread (defined in the .cc).
  struct Shared;
  // One item of work: the request and the cancel generation it was handed
  // over under.
  struct Work {
    worker_queue::QueuedRequest item;
    std::uint64_t generation = 0;
  };

 private:
  Worker(Sender<Work> work, std::shared_ptr<Shared> shared, Sender<WorkerResponse> responses,
         WorkerThread thread);
  void stop();

  Sender<Work> work_;
  std::shared_ptr<Shared> shared_;
  Sender<WorkerResponse> responses_;
  WorkerThread thread_;
};

}  // namespace tovanel::desktop::worker_recovery
