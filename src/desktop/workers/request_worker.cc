#include "desktop/workers/request_worker.h"

#include <cstdint>
#include <deque>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "desktop/workers/ipc_transport.h"
#include "desktop/workers/reply_flags.h"
#include "desktop/workers/worker_recovery.h"
#include "desktop/workers/worker_refresh.h"
#include "desktop/workers/worker_watch.h"
#include "node/session_names.h"
#include "runtime/input_kind.h"
#include "store/id.h"
#include "trace/src/trace.h"

namespace tovanel::desktop {

namespace {

using worker_queue::ChangeNotice;
using worker_queue::Message;
using worker_queue::QueuedRequest;

template <class Op>
bool is(const node::Request& request) {
  return std::holds_alternative<Op>(request);
}

// The reply's `transfer.kind` when it is a text.
std::optional<std::string_view> transfer_kind(const json::Value& reply) {
  const json::Value* transfer = reply.find("transfer");
  if (transfer == nullptr || !transfer->is_object()) return std::nullopt;
  return transfer->string_member("kind");
}

bool transfer_busy(std::string_view kind) {
  return kind == "canceling" || kind == "running";
}

enum class Flow : std::uint8_t { Continue, End };

// Where the worker takes its next unit of work from.
enum class Source : std::uint8_t {
  // The next request of the refresh in progress.
  Refresh,
  // The front of the requests held back behind a transfer.
  Deferred,
  // A recovery status of the worker's own (an enrolled account was seen).
  RecoveryPoll,
  // The request queue, waiting for a message.
  Queue,
  // A user request already waiting in the queue, else the refresh's next.
  WaitingOrRefresh,
};

// What becomes of a request before anything is sent for it.
enum class Route : std::uint8_t {
  // A worker-made frame or run for a session that is no longer open.
  Drop,
  // The first user request after the service stopped: restart it first.
  Reconnect,
  // Account requests run on the account worker, which answers itself.
  AccountWorker,
  // Everything else goes on towards the service.
  Service,
};

bool is_input_kind(const node::Input* input, runtime::InputKind kind) {
  return input != nullptr && input->kind == runtime::input_kind_code(kind);
}

// A worker-made frame or run only makes sense while its session is open.
bool needs_open_session(const node::Request& request) {
  return is<node::Frame>(request) || is<node::StartRun>(request);
}

// A `start-run` answered with another session's transfer still running
// waits until a later reply shows the transfer done.
bool waits_for_transfer(const node::Request& request, const ReplyResult& result) {
  const auto* run = std::get_if<node::StartRun>(&request);
  if (run == nullptr || !result) return false;
  const json::Value* transfer = result->root().find("transfer");
  const auto kind = transfer_kind(result->root());
  const auto other = transfer != nullptr ? transfer->string_member("session") : std::nullopt;
  return kind && transfer_busy(*kind) && other && *other != run->session;
}

bool reports_enrolled(const json::Document& reply) {
  const json::Value* flag = reply.root().find("enrolled");
  return flag != nullptr && flag->is_bool() && flag->boolean();
}

class RequestWorker {
 public:
  RequestWorker(WorkerConfig config, WorkerChannels channels)
      : config_(std::move(config)), channels_(std::move(channels)) {
    if (!config_.transport) config_.transport = std::make_shared<IpcTransport>(config_.profile);
  }

  void run() {
    if (start() == Flow::Continue) {
      while (auto unit = next_unit()) {
        if (handle(std::move(*unit)) == Flow::End) break;
      }
    }
    finish();
  }

 private:
  Flow start() {
    // A failed start is answered once; the worker then ends either way.
    if (auto started = config_.start_service(config_.profile); !started) {
      (void)respond_error(started.error());
      return Flow::End;
    }
    auto watch = config_.start_watch(config_.profile, channels_.notices);
    channels_.notices.reset();
    if (!watch) {
      (void)respond_error(watch.error());
      return Flow::End;
    }
    watch_ = std::move(*watch);
    auto recovery = worker_recovery::Worker::start(config_.profile, channels_.responses);
    if (!recovery) {
      (void)respond_error(recovery.error());
      return Flow::End;
    }
    recovery_.emplace(std::move(*recovery));
    return Flow::Continue;
  }

  // Ends the worker: later admissions fail, every request still held is
  // dropped with its credit, and the helper threads are stopped. The queue
  // is closed before the watch is stopped, so a watch waiting to post its
  // notice is released.
  void finish() {
    channels_.queue.close();
    while (channels_.queue.try_recv()) {
    }
    deferred_.clear();
    while (refresh_.next()) {
    }
    recovery_.reset();
    watch_.reset();
    channels_.queue.reset();
    channels_.responses.reset();
    channels_.notices.reset();
  }

  // --- Scheduling ---------------------------------------------------------

  // Refresh requests alternate one for one with waiting user requests, so
  // neither starves the other; a restore of runtimes runs to its end first,
  // because user requests may need the runtimes it starts.
  [[nodiscard]] Source next_source() const {
    const bool deferred_ready = !hold_ && !deferred_.empty();
    if (refresh_.empty()) {
      if (deferred_ready) return Source::Deferred;
      if (poll_recovery_ && !hold_) return Source::RecoveryPoll;
      return Source::Queue;
    }
    if (!last_from_refresh_ || refresh_.restores()) return Source::Refresh;
    if (deferred_ready) return Source::Deferred;
    return Source::WaitingOrRefresh;
  }

  // The next message or request to handle, or none when the worker ends.
  std::optional<Message> next_unit() {
    if (refresh_.empty()) {
      last_from_refresh_ = false;
      // The watch waits again only once the refresh it caused is done.
      if (rearm_ && rearm_watch() == Flow::End) return std::nullopt;
    }
    switch (next_source()) {
      case Source::Refresh:
        return take_refresh();
      case Source::Deferred:
        last_from_refresh_ = false;
        return take_deferred();
      case Source::RecoveryPoll:
        poll_recovery_ = false;
        return Message(QueuedRequest::worker_made(node::RecoveryStatus{}));
      case Source::Queue:
        return channels_.queue.recv();
      case Source::WaitingOrRefresh:
        last_from_refresh_ = false;
        if (auto waiting = channels_.queue.try_recv()) return waiting;
        return take_refresh();
    }
    return std::nullopt;
  }

  Flow rearm_watch() {
    if (auto placed = watch_->command(*rearm_); !placed) {
      (void)respond_error(std::string(placed.error()));
      return Flow::End;
    }
    rearm_.reset();
    return Flow::Continue;
  }

  Message take_refresh() {
    last_from_refresh_ = true;
    return Message(*refresh_.next());
  }

  Message take_deferred() {
    QueuedRequest front = std::move(deferred_.front());
    deferred_.pop_front();
    return Message(std::move(front));
  }

  void begin_refresh(worker_refresh::Restore restore) {
    refresh_.begin(open_sessions_, restore);
    last_from_refresh_ = false;
  }

  Flow handle(Message unit) {
    if (auto* notice = std::get_if<ChangeNotice>(&unit)) return handle_notice(std::move(*notice));
    return handle_request(std::get<QueuedRequest>(std::move(unit)));
  }

  Flow handle_notice(ChangeNotice notice) {
    if (const auto* token = std::get_if<node::ChangeToken>(&notice.outcome)) {
      // A new generation means a new service instance whose runtimes must
      // be started again.
      const bool restore = last_generation_ && *last_generation_ != token->generation;
      begin_refresh(restore ? worker_refresh::Restore::Runtimes
                            : worker_refresh::Restore::FramesOnly);
      last_generation_ = token->generation;
      rearm_ = worker_watch::Command(*token);
      return Flow::Continue;
    }
    std::cerr << kObserverStoppedLine << std::get<std::string>(notice.outcome) << '\n';
    advance_generation();
    service_down_ = true;
    WorkerResponse response(error_result(std::string(kServiceStopped)));
    response.service_stopped = true;
    return respond(std::move(response));
  }

  // --- Requests -----------------------------------------------------------

  [[nodiscard]] Route route(const QueuedRequest& q) const {
    if (!q.user_request() && needs_open_session(q.request) &&
        !open_sessions_.contains(*answered_session(q.request))) {
      return Route::Drop;
    }
    if (q.user_request() && service_down_) return Route::Reconnect;
    if (worker_recovery::is_account_request(q.request)) return Route::AccountWorker;
    return Route::Service;
  }

  Flow handle_request(QueuedRequest q) {
    switch (route(q)) {
      case Route::Drop:
        return Flow::Continue;
      case Route::Reconnect:
        return reconnect(std::move(q));
      case Route::AccountWorker:
        return hand_to_account_worker(std::move(q));
      case Route::Service:
        break;
    }
    if (auto refused = before_call(q)) return respond(std::move(*refused));
    const auto* input = std::get_if<node::Input>(&q.request);
    // Ticks of closed sessions need no service.
    if (is_input_kind(input, runtime::InputKind::animation_frame) &&
        !open_sessions_.contains(input->session)) {
      WorkerResponse response = WorkerResponse::answering(q.request, json_result("null"));
      response.trace = q.trace;
      return respond(std::move(response));
    }
    return call_service(std::move(q));
  }

  // Starts the stopped service again for a user request, which runs once
  // the open sessions are restored.
  Flow reconnect(QueuedRequest request) {
    std::string failure;
    if (auto started = config_.start_service(config_.profile); !started) {
      failure = started.error();
    } else if (auto placed = watch_->command(worker_watch::Command{}); !placed) {
      failure = std::string(placed.error());
    } else {
      begin_refresh(worker_refresh::Restore::Runtimes);
      deferred_.push_front(std::move(request));
      hold_ = false;
      rearm_.reset();
      last_generation_.reset();
      service_down_ = false;
      return Flow::Continue;
    }
    WorkerResponse response =
        WorkerResponse::answering(request.request, error_result(std::move(failure)));
    response.trace = request.trace;
    response.service_stopped = true;
    if (request.has_revision()) advance_generation();
    return respond(std::move(response));
  }

  Flow hand_to_account_worker(QueuedRequest q) {
    const node::Request request = node::clone(q.request);
    const std::uint64_t trace = q.trace;
    if (auto sent = recovery_->send(std::move(q)); !sent) {
      WorkerResponse response =
          WorkerResponse::answering(request, error_result(std::string(sent.error())));
      response.trace = trace;
      return respond(std::move(response));
    }
    return Flow::Continue;
  }

  // What a request does before it is sent; a refusal to answer instead.
  std::optional<WorkerResponse> before_call(const QueuedRequest& q) {
    // Cutting off a waiting begin first; the service is told as well.
    if (is<node::CancelDeviceRecovery>(q.request)) {
      if (auto cancelled = recovery_->cancel_begin(); !cancelled) {
        WorkerResponse response =
            WorkerResponse::answering(q.request, error_result(std::string(cancelled.error())));
        response.trace = q.trace;
        return response;
      }
    }
    // Runs held behind the transfer go with it, unanswered.
    if (is<node::CancelTransfer>(q.request)) {
      std::erase_if(deferred_,
                    [](const QueuedRequest& d) { return is<node::StartRun>(d.request); });
    }
    return std::nullopt;
  }

  Flow call_service(QueuedRequest q) {
    const node::Request& request = q.request;
    const auto* input = std::get_if<node::Input>(&request);
    const trace::Span span(input != nullptr ? trace::Name("ui.worker.input")
                                            : trace::Name("ui.worker.request"));
    trace::mark_related("ui.worker.input_source", q.trace);

    ReplyResult result = deliver(q);
    if (waits_for_transfer(request, result)) {
      // The credit stays held with the request.
      deferred_.push_back(std::move(q));
      hold_ = true;
      return Flow::Continue;
    }
    const bool enrolled = is<node::Status>(request) && note_status(result);
    if (result) note_reply(q, result);
    const bool closed = result && note_closed(request);
    const bool paused = result && is<node::PauseInvitation>(request);
    if (respond(response_for(q, std::move(result), closed)) == Flow::End) return Flow::End;

    // Pausing an invitation changes what the status shows.
    if (paused) {
      if (handle_request(QueuedRequest::worker_made(node::Status{}, q.trace)) == Flow::End) {
        return Flow::End;
      }
    }
    if (q.user_request() && enrolled) poll_recovery_ = true;
    // The span ends, then the credit is released as `q` goes.
    return Flow::Continue;
  }

  // Sends the request, unless it is a click admitted before a text
  // delivery failed: it would act on text the service never got.
  ReplyResult deliver(const QueuedRequest& q) {
    const auto* input = std::get_if<node::Input>(&q.request);
    if (is_input_kind(input, runtime::InputKind::click) &&
        q.generation != channels_.state->generation.load(std::memory_order_acquire)) {
      return error_result(std::string(kTextDeliveryFailed));
    }
    ReplyResult reply = config_.transport->call(q.request);
    if (!reply && q.has_revision()) advance_generation();
    return reply;
  }

  // Status: app names for the sessions, and whether an account is enrolled
  // (then the recovery status is fetched next).
  bool note_status(ReplyResult& result) {
    bool enrolled = false;
    if (result) {
      enrolled = reports_enrolled(*result);
      if (auto failed = names_.enrich(config_.profile, *result)) {
        result = error_result(std::move(*failed));
      }
    }
    const json::Value* sessions = result ? result->root().find("sessions") : nullptr;
    if (sessions != nullptr && sessions->is_array() && !sessions->items().empty()) {
      trace::mark("ui.status_received_retained");
    } else {
      trace::mark("ui.status_received_empty_or_failed");
    }
    return enrolled;
  }

  // What a successful reply changes in the worker, and the facts it adds to
  // the reply for the UI.
  void note_reply(const QueuedRequest& q, ReplyResult& result) {
    const node::Request& request = q.request;
    const bool runs = is<node::Run>(request) || is<node::StartRun>(request);
    // A run may have brought a new bundle (its name is read again); one with
    // a view opened its session.
    if (runs) note_run(*result);
    // Every reply that states the transfer says whether runs must wait.
    if (auto kind = transfer_kind(result->root())) hold_ = transfer_busy(*kind);
    if (is<node::DeviceRecoveryStatus>(request) || is<node::CancelDeviceRecovery>(request)) {
      result = worker_recovery::response(request, std::move(*result));
    }
    if (result && runs) {
      result = with_flags(std::move(*result), {{"activate_session", q.user_request()},
                                               {"runtime_restored", !q.user_request()}});
    } else if (result && is<node::Input>(request)) {
      result = with_flags(std::move(*result), {{"input_response", true}});
    }
  }

  void note_run(const json::Document& reply) {
    const json::Value* record = reply.root().find("session");
    if (record == nullptr || !record->is_object()) return;
    if (auto build = record->string_member("resolved_build_id")) names_.forget(*build);
    if (reply.root().find("view") != nullptr) {
      if (auto id = record->string_member("id")) open_sessions_.emplace(*id);
    }
  }

  // A stop or forget-session that succeeded closes its session.
  bool note_closed(const node::Request& request) {
    if (!is<node::Stop>(request) && !is<node::ForgetSession>(request)) return false;
    open_sessions_.erase(*answered_session(request));
    return true;
  }

  static WorkerResponse response_for(const QueuedRequest& q, ReplyResult result, bool closed) {
    const node::Request& request = q.request;
    const auto* input = std::get_if<node::Input>(&request);
    WorkerResponse response = WorkerResponse::answering(request, std::move(result));
    response.trace = q.trace;
    if (input != nullptr && q.has_revision()) {
      response.revision = q.revision;
      response.target = input->target;
    }
    response.session_closed = closed;
    return response;
  }

  // Clicks admitted before now are not sent: a text delivery failed, or the
  // service stopped and may not have the text the UI sent.
  void advance_generation() { channels_.state->generation.fetch_add(1, std::memory_order_acq_rel); }

  Flow respond_error(std::string text) {
    return respond(WorkerResponse(error_result(std::move(text))));
  }

  // Waits while the UI has not taken the previous response.
  Flow respond(WorkerResponse response) {
    return channels_.responses.send(std::move(response)) == SendStatus::Sent ? Flow::Continue
                                                                             : Flow::End;
  }

  WorkerConfig config_;
  WorkerChannels channels_;
  std::unique_ptr<worker_watch::ChangeWatch> watch_;
  std::optional<worker_recovery::Worker> recovery_;

  worker_refresh::Refresh refresh_;
  std::deque<QueuedRequest> deferred_;
  std::set<std::string> open_sessions_;
  node::Names names_;
  bool hold_ = false;
  bool service_down_ = false;
  bool poll_recovery_ = false;
  bool last_from_refresh_ = false;
  std::optional<worker_watch::Command> rearm_;
  std::optional<store::Id> last_generation_;
};

}  // namespace

void run_request_worker(WorkerConfig config, WorkerChannels channels) {
  RequestWorker(std::move(config), std::move(channels)).run();
}

}  // namespace tovanel::desktop
