#include "desktop/workers/request_worker.h"

#include <cstdint>
#include <deque>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "desktop/workers/reply_flags.h"
#include "desktop/workers/worker_recovery.h"
#include "desktop/workers/worker_refresh.h"
#include "desktop/workers/worker_watch.h"
#include "node/ipc/transport.h"
#include "node/session_names.h"
#include "store/id.h"
#include "trace/src/trace.h"

namespace tovanel::desktop {

namespace {

using worker_queue::ChangeNotice;
using worker_queue::Message;
using worker_queue::QueuedRequest;

constexpr std::uint32_t kClick = 2;
constexpr std::uint32_t kTick = 13;

// Operations whose reply names the request's session for the UI.
template <class Op>
constexpr bool kAnswersForSession = false;
template <>
constexpr bool kAnswersForSession<node::ForgetSession> = true;
template <>
constexpr bool kAnswersForSession<node::StartRun> = true;
template <>
constexpr bool kAnswersForSession<node::Run> = true;
template <>
constexpr bool kAnswersForSession<node::Stop> = true;
template <>
constexpr bool kAnswersForSession<node::Frame> = true;
template <>
constexpr bool kAnswersForSession<node::Input> = true;

const std::string* answered_session(const node::Request& request) {
  return std::visit(
      []<class Op>(const Op& op) -> const std::string* {
        if constexpr (kAnswersForSession<Op>) {
          return &op.session;
        } else {
          return nullptr;
        }
      },
      request);
}

template <class Op>
bool is(const node::Request& request) {
  return std::holds_alternative<Op>(request);
}

std::optional<std::string_view> text_of(const json::Value* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->string();
}

// The reply's `transfer.kind` when it is a text.
std::optional<std::string_view> transfer_kind(const json::Value& reply) {
  const json::Value* transfer = reply.find("transfer");
  if (transfer == nullptr || !transfer->is_object()) return std::nullopt;
  return text_of(transfer->find("kind"));
}

bool transfer_busy(std::string_view kind) { return kind == "canceling" || kind == "running"; }

enum class Flow : std::uint8_t { Continue, End };

class RequestWorker {
 public:
  RequestWorker(WorkerConfig config, WorkerChannels channels)
      : config_(std::move(config)), channels_(std::move(channels)) {}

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
    auto watch = worker_watch::Watch::start(config_.profile, channels_.notices);
    channels_.notices.reset();
    if (!watch) {
      (void)respond_error(watch.error());
      return Flow::End;
    }
    watch_.emplace(std::move(*watch));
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

  // The next message or request to handle, or none when the worker ends.
  std::optional<Message> next_unit() {
    if (refresh_.empty()) {
      last_from_refresh_ = false;
      if (rearm_) {
        if (auto placed = watch_->command(*rearm_); !placed) {
          (void)respond_error(std::string(placed.error()));
          return std::nullopt;
        }
        rearm_.reset();
      }
      if (!hold_ && !deferred_.empty()) return take_deferred();
      if (poll_recovery_ && !hold_) {
        poll_recovery_ = false;
        return Message(QueuedRequest::worker_made(node::RecoveryStatus{}));
      }
      return channels_.queue.recv();
    }
    if (!last_from_refresh_ || refresh_.restores()) {
      last_from_refresh_ = true;
      return Message(*refresh_.next());
    }
    last_from_refresh_ = false;
    if (!hold_ && !deferred_.empty()) return take_deferred();
    if (auto waiting = channels_.queue.try_recv()) return waiting;
    last_from_refresh_ = true;
    return Message(*refresh_.next());
  }

  Message take_deferred() {
    QueuedRequest front = std::move(deferred_.front());
    deferred_.pop_front();
    return Message(std::move(front));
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
      refresh_.begin(open_sessions_, restore ? worker_refresh::Restore::Runtimes
                                             : worker_refresh::Restore::FramesOnly);
      last_from_refresh_ = false;
      last_generation_ = token->generation;
      rearm_ = worker_watch::Command(*token);
      return Flow::Continue;
    }
    std::cerr << kObserverStoppedLine << std::get<std::string>(notice.outcome) << '\n';
    channels_.state->generation.fetch_add(1, std::memory_order_acq_rel);
    service_down_ = true;
    WorkerResponse response(error_result(std::string(kServiceStopped)));
    response.service_stopped = true;
    return respond(std::move(response));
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
      refresh_.begin(open_sessions_, worker_refresh::Restore::Runtimes);
      last_from_refresh_ = false;
      deferred_.push_front(std::move(request));
      hold_ = false;
      rearm_.reset();
      last_generation_.reset();
      service_down_ = false;
      return Flow::Continue;
    }
    WorkerResponse response(error_result(std::move(failure)));
    if (const auto* select = std::get_if<node::SelectPersonalVolumes>(&request.request)) {
      response.selected_version = select->version;
    }
    response.trace = request.trace;
    response.service_stopped = true;
    if (request.has_revision()) channels_.state->generation.fetch_add(1, std::memory_order_acq_rel);
    return respond(std::move(response));
  }

  Flow handle_request(QueuedRequest q) {
    const node::Request& request = q.request;
    const bool user = q.user_request();
    const std::string* session = answered_session(request);

    // Worker-made frames and runs only for sessions still open.
    if (!user && (is<node::Frame>(request) || is<node::StartRun>(request)) &&
        !open_sessions_.contains(*session)) {
      return Flow::Continue;
    }
    // The first user request after the service stopped restarts it.
    if (user && service_down_) return reconnect(std::move(q));
    // Account requests run on the account worker, which answers itself.
    if (worker_recovery::is_account_request(request)) {
      const AccountOperation code = account_operation_of(request);
      const std::uint64_t trace = q.trace;
      if (auto sent = recovery_->send(std::move(q)); !sent) {
        WorkerResponse response(error_result(std::string(sent.error())));
        response.account_operation = code;
        response.trace = trace;
        return respond(std::move(response));
      }
      return Flow::Continue;
    }
    // Cutting off a waiting begin first; the service is told as well.
    if (is<node::CancelDeviceRecovery>(request)) {
      if (auto cancelled = recovery_->cancel_begin(); !cancelled) {
        WorkerResponse response(error_result(std::string(cancelled.error())));
        response.trace = q.trace;
        return respond(std::move(response));
      }
    }
    // Runs held behind the transfer go with it, unanswered.
    if (is<node::CancelTransfer>(request)) {
      std::erase_if(deferred_, [](const QueuedRequest& d) { return is<node::StartRun>(d.request); });
    }
    const node::Input* input = std::get_if<node::Input>(&request);
    // Ticks of closed sessions need no service.
    if (input != nullptr && input->kind == kTick && !open_sessions_.contains(input->session)) {
      WorkerResponse response(json_result("null"));
      response.session = input->session;
      response.tick_session = input->session;
      response.trace = q.trace;
      return respond(std::move(response));
    }

    std::optional<trace::Span> span;
    if (input != nullptr) {
      span.emplace(trace::Name("ui.worker.input"));
    } else {
      span.emplace(trace::Name("ui.worker.request"));
    }
    trace::mark_related("ui.worker.input_source", q.trace);

    // A click admitted before a text delivery failed would act on text the
    // service never got: it is not sent.
    ReplyResult result = error_result(std::string(kTextDeliveryFailed));
    if (!(input != nullptr && input->kind == kClick &&
          q.generation != channels_.state->generation.load(std::memory_order_acquire))) {
      auto reply = node::ipc::call(config_.profile, request);
      if (reply) {
        result = std::move(*reply);
      } else {
        result = error_result(reply.error().message());
        if (q.has_revision()) channels_.state->generation.fetch_add(1, std::memory_order_acq_rel);
      }
    }

    // A run waits while another session's transfer runs.
    if (const auto* run = std::get_if<node::StartRun>(&request); run != nullptr && result) {
      const json::Value* transfer = result->root().find("transfer");
      const auto kind = transfer_kind(result->root());
      const auto other = transfer != nullptr ? text_of(transfer->find("session")) : std::nullopt;
      if (kind && transfer_busy(*kind) && other && *other != run->session) {
        deferred_.push_back(std::move(q));
        hold_ = true;
        return Flow::Continue;
      }
    }

    bool enrolled = false;
    // Status: app names for the sessions, and whether an account is
    // enrolled (then the recovery status is fetched next).
    if (is<node::Status>(request)) {
      if (result) {
        const json::Value* flag = result->root().find("enrolled");
        enrolled = flag != nullptr && flag->is_bool() && flag->boolean();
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
    }
    if (result) {
      const bool runs = is<node::Run>(request) || is<node::StartRun>(request);
      // A run may have brought a new bundle (its name is read again); one
      // with a view opened its session.
      if (runs) {
        const json::Value* record = result->root().find("session");
        if (record != nullptr && record->is_object()) {
          if (auto build = text_of(record->find("resolved_build_id"))) names_.forget(*build);
          if (result->root().find("view") != nullptr) {
            if (auto id = text_of(record->find("id"))) open_sessions_.emplace(*id);
          }
        }
      }
      // Every reply that states the transfer says whether runs must wait.
      if (auto kind = transfer_kind(result->root())) hold_ = transfer_busy(*kind);
      if (is<node::DeviceRecoveryStatus>(request) || is<node::CancelDeviceRecovery>(request)) {
        result = worker_recovery::response(request, std::move(*result));
      }
      if (result && runs) {
        result = with_flags(std::move(*result),
                            {{"activate_session", user}, {"runtime_restored", !user}});
      } else if (result && input != nullptr) {
        result = with_flags(std::move(*result), {{"input_response", true}});
      }
    }
    bool closed = false;
    if (result && (is<node::Stop>(request) || is<node::ForgetSession>(request))) {
      open_sessions_.erase(*session);
      closed = true;
    }

    const bool paused = result && is<node::PauseInvitation>(request);
    WorkerResponse response(std::move(result));
    if (session != nullptr) response.session = *session;
    if (input != nullptr && input->kind == kTick) response.tick_session = input->session;
    if (const auto* select = std::get_if<node::SelectPersonalVolumes>(&request)) {
      response.selected_version = select->version;
    }
    response.trace = q.trace;
    if (input != nullptr && q.has_revision()) {
      response.revision = q.revision;
      response.target = input->target;
    }
    response.session_closed = closed;
    if (respond(std::move(response)) == Flow::End) return Flow::End;

    // Pausing an invitation changes what the status shows.
    if (paused) {
      if (handle_request(QueuedRequest::worker_made(node::Status{}, q.trace)) == Flow::End) {
        return Flow::End;
      }
    }
    // The span ends and the credit is released as `q` goes.
    if (user && enrolled) poll_recovery_ = true;
    return Flow::Continue;
  }

  Flow respond_error(std::string text) { return respond(WorkerResponse(error_result(std::move(text)))); }

  // Waits while the UI has not taken the previous response.
  Flow respond(WorkerResponse response) {
    return channels_.responses.send(std::move(response)) == SendStatus::Sent ? Flow::Continue
                                                                              : Flow::End;
  }

  WorkerConfig config_;
  WorkerChannels channels_;
  std::optional<worker_watch::Watch> watch_;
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
