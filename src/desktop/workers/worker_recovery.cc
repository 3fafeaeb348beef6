/*
 * Runs account requests on a thread of their own, one item at a time, each over a fresh blocking
 * connection. send stamps each item with the current cancel generation. recovery_loop checks the
 * item against Shared under the mutex, exchanges it, and then sends the answer to the UI.
 * cancel_begin raises the generation, and stop sets `stopped`; both can shut down the registered
 * duplicate of the live connection, so a blocked exchange returns at once. The mutex is held only
 * for bookkeeping. The connect and the exchange themselves run without it.
 */
#include "desktop/workers/worker_recovery.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <stop_token>

#include "desktop/workers/first_text.h"
#include "json/writer.h"
#include "node/ipc/socket.h"
#include "node/ipc/transport.h"
#include "node/ipc/unique_fd.h"
#include "trace/src/trace.h"

namespace tovanel::desktop::worker_recovery {

namespace ipc = node::ipc;
using worker_queue::QueuedRequest;

namespace {

// Whether an account request's text member is limited (every one that has
// a text).
template <class Op>
constexpr bool kIsAccount = false;
template <>
constexpr bool kIsAccount<node::SetDisplayName> = true;
template <>
constexpr bool kIsAccount<node::PrepareSignIn> = true;
template <>
constexpr bool kIsAccount<node::RequestCode> = true;
template <>
constexpr bool kIsAccount<node::SignIn> = true;
template <>
constexpr bool kIsAccount<node::BeginDeviceRecovery> = true;
template <>
constexpr bool kIsAccount<node::InspectDeviceRecovery> = true;
template <>
constexpr bool kIsAccount<node::ApproveDeviceRecovery> = true;
template <>
constexpr bool kIsAccount<node::RecoveryStatus> = true;
template <>
constexpr bool kIsAccount<node::PrepareRecovery> = true;
template <>
constexpr bool kIsAccount<node::SaveRecovery> = true;
template <>
constexpr bool kIsAccount<node::RecoverCredentials> = true;

// The device-recovery requests and the action their answer is tagged with.
template <class Op>
constexpr std::string_view kDeviceAction = {};
template <>
constexpr std::string_view kDeviceAction<node::BeginDeviceRecovery> = "begin";
template <>
constexpr std::string_view kDeviceAction<node::InspectDeviceRecovery> = "inspect";
template <>
constexpr std::string_view kDeviceAction<node::ApproveDeviceRecovery> = "approve";
template <>
constexpr std::string_view kDeviceAction<node::DeviceRecoveryStatus> = "status";
template <>
constexpr std::string_view kDeviceAction<node::CancelDeviceRecovery> = "cancel";

// The answer a cancelled begin gets instead of the service's.
constexpr std::string_view kCanceled = R"({"kind":"canceled"})";

bool is_begin(const node::Request& request) {
  return std::holds_alternative<node::BeginDeviceRecovery>(request);
}

// Why the item may not go on, checked with the state locked.
std::optional<ReplyResult> blocked(const Worker::Work& work, std::uint64_t generation,
                                   bool stopped) {
  if (stopped) return error_result(std::string(kStopped));
  // A begin stamped under an older generation was cancelled before it ran: it gets the canceled
  // answer, never a connection. For example, a begin handed over at 0 after one cancel_begin
  // (generation 1) is answered canceled. A stop outranks this.
  if (is_begin(work.item.request) && work.generation != generation) {
    auto canceled = json::Document::parse(kCanceled);
    return response(work.item.request, std::move(*canceled));
  }
  return std::nullopt;
}

}  // namespace

// Written under `mutex` by both threads; the Worker and the thread's lambda each hold a shared_ptr
// to it.
struct Worker::Shared {
  std::mutex mutex;
  // Raised by one at each cancellation of begins.
  std::uint64_t generation = 0;
  // A duplicate of the connection in use, for cutting it off.
  ipc::UniqueFd socket;
  bool stopped = false;
  // True only while a begin's connection is registered in `socket`, so cancel_begin never cuts off
  // other account requests.
  bool begin_in_flight = false;
  // Abandons an answer that waits for the UI.
  std::stop_source stop;
};

bool is_account_request(const node::Request& request) {
  return std::visit([]<class Op>(const Op&) { return kIsAccount<Op>; }, request);
}

// Wraps device-recovery answers so the UI sees which action they answer. For an inspect the
// wrapper also carries its code, and every other device action gets null there. Requests without a
// device action have an empty kDeviceAction, so their answer passes through unchanged. The wrapper
// is written as text and parsed back by json_result.
ReplyResult response(const node::Request& request, json::Document answer) {
  const std::string_view action =
      std::visit([]<class Op>(const Op&) { return kDeviceAction<Op>; }, request);
  if (action.empty()) return answer;
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("device_recovery");
  w.value(answer.root());
  w.key("device_action");
  w.string(action);
  w.key("inspected_code");
  if (const auto* inspect = std::get_if<node::InspectDeviceRecovery>(&request)) {
    w.string(inspect->code);
  } else {
    w.null();
  }
  w.end_object();
  return json_result(out);
}

namespace {

// One item's exchange: connect, exchange, and the bookkeeping that lets
// a cancel or a drop cut the exchange off. Returns none when the worker was
// stopped meanwhile (nothing may be sent then).
std::optional<ReplyResult> exchange(const std::filesystem::path& profile, const Worker::Work& work,
                                    Worker::Shared& shared) {
  const node::Request& request = work.item.request;
  // A new connection for every item, so cutting one off never affects the next.
  auto socket = ipc::open_stream_socket(ipc::Blocking::Blocking);
  std::optional<ReplyResult> result;
  if (socket) {
    auto address = ipc::socket_address(ipc::endpoint_path(profile));
    ipc::Result<void> connected =
        address ? ipc::connect_socket(socket->get(), *address) : tl::unexpected(address.error());
    if (!connected) {
      result = error_result("start tovanel-service for " + profile.string() + ": " +
                            connected.error().message());
    }
  } else {
    result = error_result(socket.error().message());
  }

  // Checked again after connecting, because a cancel or stop may have come during the connect. The
  // duplicate is registered under the same lock, so any later cancel or stop finds it.
  if (!result) {
    std::unique_lock lock(shared.mutex);
    if (auto stop = blocked(work, shared.generation, shared.stopped)) {
      result = std::move(*stop);
    } else {
      shared.begin_in_flight = is_begin(request);
      // The duplicate (lowest free descriptor ≥ 3, close-on-exec) refers to the same socket. A
      // shutdown on it makes call_stream on the original return.
      const int copy = ::fcntl(socket->get(), F_DUPFD_CLOEXEC, 3);
      if (copy < 0) {
        result = error_result(std::strerror(errno));
      } else {
        shared.socket = ipc::UniqueFd(copy);
      }
    }
  }
  if (!result) {
    // Runs without the lock; cancel_begin and stop can still reach the connection through the
    // registered duplicate.
    auto answer = ipc::call_stream(socket->get(), request);
    socket->reset();
    result =
        answer ? response(request, std::move(*answer)) : error_result(answer.error().message());
  }

  // The registration is cleared before anything else, so a later cancel cannot shut down a
  // descriptor that belongs to no exchange. After a stop, nothing is returned, so nothing is sent.
  std::lock_guard lock(shared.mutex);
  shared.socket.reset();
  shared.begin_in_flight = false;
  if (shared.stopped) return std::nullopt;
  if (is_begin(request) && work.generation != shared.generation) {
    // Cancelled during the exchange: the user sees the cancellation, never
    // the error the cut connection gave.
    result = response(request, std::move(*json::Document::parse(kCanceled)));
  }
  return result;
}

// Ends when the work channel is closed (recv gives none), when exchange reports a stop, or when an
// answer cannot be sent.
void recovery_loop(const std::filesystem::path& profile, Receiver<Worker::Work> work,
                   const std::shared_ptr<Worker::Shared>& shared,
                   Sender<WorkerResponse> responses) {
  for (;;) {
    std::optional<Worker::Work> next = work.recv();
    if (!next) return;
    trace::Interval interval("ui.recovery_rpc");
    std::optional<ReplyResult> result;
    {
      std::lock_guard lock(shared->mutex);
      // Checked before connecting, so a stopped worker or a cancelled begin never opens a
      // connection.
      result = blocked(*next, shared->generation, shared->stopped);
    }
    if (!result) {
      result = exchange(profile, *next, *shared);
      if (!result) return;
    }
    WorkerResponse answer = WorkerResponse::answering(next->item.request, std::move(*result));
    answer.trace = next->item.trace;
    // Waits for room on the response channel unless the stop token fires first. A stop abandons
    // the answer and ends the loop.
    if (responses.send(std::move(answer), shared->stop.get_token()) != SendStatus::Sent) return;
    // The item (and its credit) is released here, then the interval ends.
  }
}

}  // namespace

Worker::Worker(Sender<Work> work, std::shared_ptr<Shared> shared, Sender<WorkerResponse> responses,
               WorkerThread thread)
    : work_(std::move(work)),
      shared_(std::move(shared)),
      responses_(std::move(responses)),
      thread_(std::move(thread)) {}

tl::expected<Worker, std::string> Worker::start(const std::filesystem::path& profile,
                                                Sender<WorkerResponse> responses) {
  // Capacity 1: at most one item waits while the thread runs another; send reports busy beyond
  // that.
  auto [work, items] = make_channel<Work>(1);
  auto shared = std::make_shared<Shared>();
  auto thread =
      WorkerThread::start(kThreadName, kRecoveryStack,
                          [profile, items = std::move(items), shared, responses]() mutable {
                            recovery_loop(profile, std::move(items), shared, std::move(responses));
                          });
  if (!thread) return tl::unexpected(thread.error());
  return Worker(std::move(work), std::move(shared), std::move(responses), std::move(*thread));
}

// The checks run in a fixed order: not an account request, then too long, then stopped, then the
// channel's own status. The length test applies only to account types that carry a text: 880 bytes
// pass, 881 are refused.
tl::expected<void, std::string_view> Worker::send(QueuedRequest request) {
  const bool too_long = std::visit(
      []<class Op>(const Op& op) {
        if constexpr (kIsAccount<Op> && kHasText<Op>) {
          return first_text(op).size() > kMaxAccountText;
        } else {
          return false;
        }
      },
      request.request);
  if (!is_account_request(request.request)) return tl::unexpected(kNotAccount);
  if (too_long) return tl::unexpected(kTooLong);
  if (!shared_) return tl::unexpected(kStopped);
  // Stamped with the generation at hand-over. A cancel_begin after this point makes a stamped
  // begin answer canceled.
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(shared_->mutex);
    generation = shared_->generation;
  }
  switch (work_.try_send(Work{std::move(request), generation})) {
    case SendStatus::Sent:
      return {};
    case SendStatus::Closed:
      return tl::unexpected(kStopped);
    // A full channel and a stopped send are both reported as busy.
    case SendStatus::Full:
    case SendStatus::Stopped:
      break;
  }
  return tl::unexpected(kBusy);
}

// Refuses at the maximum instead of wrapping. Wrapping to 0 would let a begin stamped at 0 match
// again and escape its cancellation.
tl::expected<void, std::string_view> Worker::cancel_begin() {
  if (!shared_) return tl::unexpected(kStopped);
  std::lock_guard lock(shared_->mutex);
  if (shared_->generation == std::numeric_limits<std::uint64_t>::max()) {
    return tl::unexpected(kGenerationExhausted);
  }
  ++shared_->generation;
  // Only an in-flight begin is cut off. Other account exchanges run to their end.
  if (shared_->begin_in_flight && shared_->socket.valid()) {
    ::shutdown(shared_->socket.get(), SHUT_RDWR);
  }
  return {};
}

Worker::~Worker() {
  stop();
}

// The order matters. The stop request frees a send that waits for the UI. Then `stopped` and the
// shutdown end an exchange, and dropping the senders ends a wait for the next item, so the join
// can return. With shared_ reset, a second call or a moved-from Worker does nothing.
void Worker::stop() {
  if (!shared_) return;
  // First: an answer that is not on the response channel by now never will
  // be.
  shared_->stop.request_stop();
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopped = true;
    if (shared_->socket.valid()) {
      ::shutdown(shared_->socket.get(), SHUT_RDWR);
      shared_->socket.reset();
    }
  }
  work_.reset();
  responses_.reset();
  thread_.join();
  shared_.reset();
}

}  // namespace tovanel::desktop::worker_recovery
