// The request worker's scheduling, run in-process: a fake transport answers
// the requests and records them in order, a fake watch records its
// commands, and everything the UI would send is queued up front (or from a
// reply, at a fixed point of the run). The worker then runs until the queue
// is closed and drained, so every order below is deterministic.
#include <gtest/gtest.h>

#include <chrono>
#include <concepts>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "desktop/workers/request_worker.h"
#include "desktop/workers/worker_queue.h"
#include "runtime/input_kind.h"

namespace tovanel::desktop {
namespace {

using runtime::InputKind;
using worker_queue::ChangeNotice;
using worker_queue::Message;
using worker_queue::RequestSender;

// Only a guard against a hang; no assertion depends on time.
constexpr std::chrono::seconds kPatience{30};

constexpr const char* kBuild = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// "op", "op session" for requests about a session, "input session #kind"
// for app input.
std::string label(const node::Request& request) {
  return std::visit(
      []<class Op>(const Op& op) {
        std::string out(Op::kWire);
        if constexpr (requires {
                        { op.session } -> std::convertible_to<std::string>;
                      }) {
          out += " " + op.session;
        }
        if constexpr (std::is_same_v<Op, node::Input>) out += " #" + std::to_string(op.kind);
        return out;
      },
      request);
}

node::Input input(std::string session, InputKind kind, std::uint32_t target = 0,
                  std::string data = {}) {
  node::Input in;
  in.session = std::move(session);
  in.kind = runtime::input_kind_code(kind);
  in.target = target;
  in.data.assign(data.begin(), data.end());
  return in;
}

node::ChangeToken token(std::uint8_t generation, std::uint64_t sequence) {
  store::Id::Bytes bytes{};
  bytes[0] = generation;
  return node::ChangeToken{store::Id::from_bytes(bytes), sequence};
}

// A run reply with a view: the session is open from then on.
std::string running(const std::string& session) {
  return R"({"session":{"id":")" + session + R"(","resolved_build_id":")" + kBuild +
         R"("},"view":"AA=="})";
}

// Answers by request label: the scripted replies in turn (the last one
// stays), else {"op": op}. A reply object with a text `error` fails with it,
// as the service's would. A hook runs once, on the first call with its
// label, before the reply is given (a label may have several, run in the
// order given); `after_hooks` runs once the last hook has run.
class FakeTransport final : public ServiceTransport {
 public:
  void reply(const std::string& key, std::string json) { replies_[key].push_back(std::move(json)); }
  void on_first(const std::string& key, std::function<void()> hook) {
    hooks_[key].push_back(std::move(hook));
  }
  [[nodiscard]] bool hooks_pending() const { return !hooks_.empty(); }

  tl::expected<json::Document, std::string> call(const node::Request& request) override {
    const std::string key = label(request);
    calls.push_back(key);
    if (auto hooks = hooks_.extract(key)) {
      for (const auto& hook : hooks.mapped()) hook();
      if (hooks_.empty() && after_hooks) after_hooks();
    }
    std::string text = R"({"op":")" + key.substr(0, key.find(' ')) + R"("})";
    if (auto scripted = replies_.find(key); scripted != replies_.end()) {
      text = scripted->second.front();
      if (scripted->second.size() > 1) scripted->second.pop_front();
    }
    auto doc = json::Document::parse(text);
    if (!doc) return tl::unexpected("bad script: " + text);
    if (const auto* error = doc->root().find("error"); error != nullptr && error->is_string()) {
      return tl::unexpected(std::string(error->string()));
    }
    return std::move(*doc);
  }

  // Labels of the requests sent, in order.
  std::vector<std::string> calls;
  std::function<void()> after_hooks;

 private:
  std::map<std::string, std::deque<std::string>> replies_;
  std::map<std::string, std::vector<std::function<void()>>> hooks_;
};

// What the fake watch was told, and how it answers.
struct WatchLog {
  // Every command placed, the first one (from start) included.
  std::vector<worker_watch::Command> commands;
  // When set, later commands are refused with this text.
  std::optional<std::string_view> refuse;
};

class FakeWatch final : public worker_watch::ChangeWatch {
 public:
  explicit FakeWatch(std::shared_ptr<WatchLog> log) : log_(std::move(log)) {}
  tl::expected<void, std::string_view> command(worker_watch::Command next) override {
    if (log_->refuse) return tl::unexpected(*log_->refuse);
    log_->commands.push_back(std::move(next));
    return {};
  }

 private:
  std::shared_ptr<WatchLog> log_;
};

// One worker run against the fakes.
class WorkerRun {
 public:
  WorkerRun() {
    auto made = worker_queue::channel();
    if (!made) {
      ADD_FAILURE() << made.error();
      std::abort();
    }
    ends_.emplace(std::move(*made));
    ui_.emplace(ends_->sender);
    notices_ = ends_->notices;
    state_ = ui_->state();
  }

  [[nodiscard]] std::uint64_t generation() const { return state_->generation.load(); }

  void admit(node::Request request, std::optional<std::uint64_t> revision = std::nullopt,
             std::optional<std::uint64_t> generation = std::nullopt) {
    ASSERT_TRUE(ui_.has_value());
    ASSERT_TRUE(ui_->send_revision(std::move(request), revision, generation).has_value());
  }
  void notice(node::ChangeToken t) {
    ASSERT_EQ(notices_.try_send(Message(ChangeNotice{t})), SendStatus::Sent);
  }
  void stopped(std::string why) {
    ASSERT_EQ(notices_.try_send(Message(ChangeNotice{std::move(why)})), SendStatus::Sent);
  }
  // Admits `request` when the worker first sends `key`, as a user acting
  // while that request is under way.
  void admit_on(const std::string& key, node::Request request) {
    transport->on_first(key, [this, request = std::move(request)] { admit(request); });
  }
  void notice_on(const std::string& key, node::ChangeToken t) {
    transport->on_first(key, [this, t] { notice(t); });
  }

  // Runs the worker until the queue is closed and drained, then checks
  // that every credit came back. The UI's sender is dropped (closing the
  // queue) at once, or, while hooks still have to admit requests, after
  // the last of them.
  void run() {
    auto [responses, taken] = make_unbounded_channel<WorkerResponse>();
    WorkerConfig config{"/nonexistent/tovanel-scheduling-profile",
                        [this](const std::filesystem::path&) -> tl::expected<void, std::string> {
                          ++starts;
                          if (start_failure && starts > 1) return tl::unexpected(*start_failure);
                          return {};
                        }};
    config.transport = transport;
    config.start_watch = [log = watch](const std::filesystem::path&, Sender<Message>)
        -> tl::expected<std::unique_ptr<worker_watch::ChangeWatch>, std::string> {
      log->commands.emplace_back();
      return std::make_unique<FakeWatch>(log);
    };
    WorkerChannels channels{std::move(responses), ends_->notices, std::move(ends_->queue), state_};
    ends_.reset();
    if (transport->hooks_pending()) {
      transport->after_hooks = [this] { ui_.reset(); };
    } else {
      ui_.reset();
    }

    std::promise<void> ended;
    auto done = ended.get_future();
    std::thread worker([&] {
      run_request_worker(std::move(config), std::move(channels));
      ended.set_value();
    });
    if (done.wait_for(kPatience) != std::future_status::ready) {
      ADD_FAILURE() << "the worker did not end";
      state_->queue().close();
    }
    worker.join();
    while (auto r = taken.try_recv()) responses_.push_back(std::move(*r));
    EXPECT_EQ(state_->queued.load(), 0u);
    EXPECT_EQ(state_->queued_bytes.load(), 0u);
  }

  [[nodiscard]] const std::vector<std::string>& calls() const { return transport->calls; }
  [[nodiscard]] const std::vector<WorkerResponse>& responses() const { return responses_; }
  // The responses for `session`, in order.
  [[nodiscard]] std::vector<const WorkerResponse*> for_session(const std::string& session) const {
    std::vector<const WorkerResponse*> out;
    for (const auto& r : responses_) {
      if (r.session == session) out.push_back(&r);
    }
    return out;
  }

  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  std::shared_ptr<WatchLog> watch = std::make_shared<WatchLog>();
  int starts = 0;
  // When set, every start after the first fails with it.
  std::optional<std::string> start_failure;

 private:
  std::optional<worker_queue::QueueEnds> ends_;
  std::optional<RequestSender> ui_;
  // The change watch's way into the queue.
  Sender<Message> notices_;
  std::shared_ptr<worker_queue::SenderState> state_;
  std::vector<WorkerResponse> responses_;
};

bool flag(const WorkerResponse& r, const char* name) {
  if (!r.result) return false;
  const auto* v = r.result->root().find(name);
  return v != nullptr && v->is_bool() && v->boolean();
}

using Calls = std::vector<std::string>;

TEST(Scheduling, RefreshAlternatesOneForOneWithWaitingUserRequests) {
  WorkerRun run;
  run.transport->reply("start-run a", running("a"));
  run.transport->reply("start-run b", running("b"));
  run.admit(node::StartRun{"a"});
  run.admit(node::StartRun{"b"});
  run.notice(token(1, 1));
  run.admit(node::Frame{"u1"});
  run.admit(node::Frame{"u2"});
  run.admit(node::Frame{"u3"});
  run.run();

  EXPECT_EQ(run.calls(), (Calls{"start-run a", "start-run b", "transfer-status", "frame u1",
                                "status", "frame u2", "frame a", "frame u3", "frame b"}));
  // The watch is re-armed with the notice's token once the refresh is done.
  ASSERT_EQ(run.watch->commands.size(), 2u);
  EXPECT_FALSE(run.watch->commands[0].has_value());
  EXPECT_EQ(run.watch->commands[1]->sequence, 1u);
  // Refreshed frames are answered for their session, as worker-made.
  ASSERT_EQ(run.for_session("a").size(), 2u);
  EXPECT_EQ(run.for_session("a")[1]->result->root().find("op")->string(), "frame");
}

TEST(Scheduling, RestoreOfANewGenerationRunsToItsEndFirst) {
  WorkerRun run;
  run.transport->reply("start-run a", running("a"));
  run.transport->reply("start-run b", running("b"));
  run.admit(node::StartRun{"a"});
  run.admit(node::StartRun{"b"});
  run.notice(token(1, 1));
  // While the first refresh ends, the service restarts (a new generation)
  // and the user acts twice.
  run.notice_on("frame b", token(2, 1));
  run.admit_on("frame b", node::Frame{"u1"});
  run.admit_on("frame a", node::Frame{"u2"});
  run.run();

  EXPECT_EQ(run.calls(), (Calls{"start-run a", "start-run b", "transfer-status", "status",
                                "frame a", "frame u2", "frame b", "transfer-status", "status",
                                "start-run a", "start-run b", "frame u1"}));
  ASSERT_EQ(run.watch->commands.size(), 3u);
  EXPECT_EQ(run.watch->commands[2]->generation, token(2, 1).generation);
  // The restored runs are answered as restored, not as the user's.
  const auto restored = run.for_session("b");
  ASSERT_EQ(restored.size(), 3u);
  EXPECT_TRUE(flag(*restored[0], "activate_session"));
  EXPECT_TRUE(flag(*restored[2], "runtime_restored"));
  EXPECT_FALSE(flag(*restored[2], "activate_session"));
}

TEST(Scheduling, RefreshSkipsSessionsClosedMeanwhile) {
  WorkerRun run;
  run.transport->reply("start-run a", running("a"));
  run.admit(node::StartRun{"a"});
  run.notice(token(1, 1));
  run.admit(node::Stop{"a"});
  run.run();

  // The stop runs between the refresh's first two requests; the refresh's
  // frame for the session it closed is dropped without an answer.
  EXPECT_EQ(run.calls(), (Calls{"start-run a", "transfer-status", "stop a", "status"}));
  const auto answers = run.for_session("a");
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[1]->session_closed);
}

TEST(Scheduling, ClickAfterAFailedTextDelivery) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> revision;
    const char* text_reply;
    bool click_sent;
    // The delivery generation once the text was handled.
    std::uint64_t after;
  };
  const Case cases[] = {
      {"failed with a revision", 17, R"({"error":"text refused"})", false, 1},
      {"failed without a revision", std::nullopt, R"({"error":"text refused"})", true, 0},
      {"delivered", 17, R"({"ok":true})", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerRun run;
    run.transport->reply("input s #14", c.text_reply);
    run.admit(input("s", InputKind::text_change, 4, "draft"), c.revision);
    // Both clicks are queued before the text is delivered; the second
    // carries the generation the UI reads once the text was handled.
    run.admit(input("s", InputKind::click, 5));
    run.admit(input("s", InputKind::click, 6), std::nullopt, c.after);
    run.run();

    const auto answers = run.for_session("s");
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0]->revision, c.revision.value_or(0));
    EXPECT_EQ(answers[0]->target, c.revision ? 4u : 0u);
    const std::size_t sent = run.calls().size();
    if (c.click_sent) {
      EXPECT_EQ(sent, 3u);
      EXPECT_TRUE(answers[1]->result.has_value());
    } else {
      // The stale click never reaches the service; the later one does.
      EXPECT_EQ(sent, 2u);
      EXPECT_EQ(answers[1]->result.error(),
                "Text delivery failed; review the retained draft and try the action again");
    }
    EXPECT_TRUE(flag(*answers[2], "input_response"));
    EXPECT_EQ(run.generation(), c.after);
  }
}

TEST(Scheduling, StartRunWaitsWhileAnotherSessionsTransferRuns) {
  WorkerRun run;
  run.transport->reply("start-run b", R"({"transfer":{"kind":"running","session":"a"}})");
  run.transport->reply("start-run b", running("b"));
  run.transport->reply("transfer-status", R"({"transfer":{"kind":"idle"}})");
  run.admit(node::StartRun{"b"});
  run.admit(node::Status{});
  run.admit(node::TransferStatus{});
  run.run();

  EXPECT_EQ(run.calls(), (Calls{"start-run b", "status", "transfer-status", "start-run b"}));
  // Held, the run was not answered; released, it is answered once.
  const auto answers = run.for_session("b");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(flag(*answers[0], "activate_session"));
  EXPECT_EQ(run.responses().size(), 3u);
}

TEST(Scheduling, CancelTransferDropsHeldRunsUnanswered) {
  WorkerRun run;
  run.transport->reply("start-run c", R"({"transfer":{"kind":"canceling","session":"b"}})");
  run.admit(node::StartRun{"c"});
  run.admit(node::StartRun{"d"});
  run.admit(node::CancelTransfer{});
  run.run();

  // The run of d still went out: only runs already held are dropped.
  EXPECT_EQ(run.calls(), (Calls{"start-run c", "start-run d", "cancel-transfer"}));
  EXPECT_TRUE(run.for_session("c").empty());
  EXPECT_EQ(run.for_session("d").size(), 1u);
}

TEST(Scheduling, StoppedServiceRestoresOpenSessionsBeforeTheUserRequest) {
  WorkerRun run;
  run.transport->reply("start-run a", running("a"));
  run.transport->reply("start-run b", running("b"));
  run.admit(node::StartRun{"a"});
  run.admit(node::StartRun{"b"});
  run.stopped("connection reset");
  run.admit(node::Frame{"a"});
  run.run();

  EXPECT_EQ(run.starts, 2);
  EXPECT_EQ(run.calls(), (Calls{"start-run a", "start-run b", "transfer-status", "status",
                                "start-run a", "start-run b", "frame a"}));
  // The watch is told to wait from now on, not after an old token.
  ASSERT_EQ(run.watch->commands.size(), 2u);
  EXPECT_FALSE(run.watch->commands[1].has_value());
  const auto& stopped = run.responses()[2];
  EXPECT_TRUE(stopped.service_stopped);
  EXPECT_EQ(stopped.result.error(),
            "Local service stopped. Activate a control to reconnect. Your draft is retained.");
  EXPECT_EQ(run.generation(), 1u);
  EXPECT_EQ(run.for_session("a").back()->result->root().find("op")->string(), "frame");
}

TEST(Scheduling, FailedRestartAnswersTheUserRequest) {
  struct Case {
    const char* name;
    std::optional<std::string> start_failure;
    std::optional<std::string_view> watch_refusal;
    std::optional<std::uint64_t> revision;
    const char* text;
    std::uint64_t generation;
  };
  const Case cases[] = {
      {"service does not start", "no service", std::nullopt, std::nullopt, "no service", 1},
      {"text edit while it does not start", "no service", std::nullopt, 9, "no service", 2},
      {"watch slot still full", std::nullopt, "local observer already has pending work",
       std::nullopt, "local observer already has pending work", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerRun run;
    run.start_failure = c.start_failure;
    run.watch->refuse = c.watch_refusal;
    run.stopped("gone");
    run.admit(input("s", InputKind::text_change, 3, "x"), c.revision);
    run.admit(node::SelectPersonalVolumes{"v7", {}});
    run.run();

    EXPECT_TRUE(run.calls().empty());
    ASSERT_EQ(run.responses().size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) {
      EXPECT_TRUE(run.responses()[i].service_stopped);
      EXPECT_EQ(run.responses()[i].result.error(), c.text);
    }
    EXPECT_EQ(run.responses()[2].selected_version, "v7");
    EXPECT_EQ(run.generation(), c.generation);
  }
}

TEST(Scheduling, ReArmRefusedEndsTheWorker) {
  for (std::string_view refusal : {std::string_view("local observer stopped"),
                                   std::string_view("local observer already has pending work")}) {
    SCOPED_TRACE(refusal);
    WorkerRun run;
    run.watch->refuse = refusal;
    run.notice(token(1, 1));
    run.admit(node::Frame{"u1"});
    run.admit(node::Frame{"u2"});
    run.run();

    // The watch is re-armed as soon as the refresh's last request is done;
    // u2, still queued then, is dropped with its credit given back (checked
    // by run()).
    EXPECT_EQ(run.calls(), (Calls{"transfer-status", "frame u1", "status"}));
    ASSERT_FALSE(run.responses().empty());
    EXPECT_EQ(run.responses().back().result.error(), refusal);
  }
}

TEST(Scheduling, TicksOfClosedSessionsAreAnsweredWithoutTheService) {
  WorkerRun run;
  run.transport->reply("start-run a", running("a"));
  run.admit(node::StartRun{"a"});
  run.admit(input("a", InputKind::animation_frame, 1, "1234"));
  run.admit(input("gone", InputKind::animation_frame, 1, "1234"));
  run.run();

  EXPECT_EQ(run.calls(), (Calls{"start-run a", "input a #13"}));
  const auto gone = run.for_session("gone");
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_TRUE(gone[0]->result->root().is_null());
  EXPECT_EQ(gone[0]->tick_session, "gone");
  EXPECT_EQ(run.for_session("a").back()->tick_session, "a");
}

TEST(Scheduling, PausedInvitationIsFollowedByAStatus) {
  WorkerRun run;
  run.transport->reply("pause-invitation s", R"({"paused":true})");
  run.admit(node::PauseInvitation{"s"});
  run.run();

  EXPECT_EQ(run.calls(), (Calls{"pause-invitation s", "status"}));
  ASSERT_EQ(run.responses().size(), 2u);
  EXPECT_EQ(run.responses()[1].result->root().find("op")->string(), "status");
}

}  // namespace
}  // namespace tovanel::desktop
