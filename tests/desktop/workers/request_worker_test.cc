/*
 * Tests the request worker end to end against the scripted service from WorkerTest. It covers a
 * failed service start, status replies enriched with app names from build bundles, ticks that are
 * sent only for open sessions, a click withheld after a failed text delivery, the 32-request
 * admission limit, a run held behind another session's transfer, refreshes and runtime restores
 * triggered by change notices, restarting after a service kill, and routing of account requests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/bundle_writer.h"
#include "worker_fixture.h"

namespace tovanel::desktop {
namespace {

using testing_support::WorkerTest;
namespace fs = std::filesystem;

// A build id that names both the bundle file under builds and the build in scripted replies.
constexpr const char* kBuild = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

// Builds an Input with the given session, kind and target; data is copied byte for byte.
node::Input input(std::string session, std::uint32_t kind, std::string data = {},
                  std::uint32_t target = 0) {
  node::Input in;
  in.session = std::move(session);
  in.kind = kind;
  in.target = target;
  in.data.assign(data.begin(), data.end());
  return in;
}

// A run reply with a view: the session becomes open.
std::string running(const std::string& session) {
  // The reply carries a view, which is what makes the worker treat the session as open.
  return R"({"session":{"id":")" + session + R"(","resolved_build_id":")" + kBuild +
         R"("},"view":"AA=="})";
}

std::function<bool(const WorkerResponse&)> for_session(std::string session) {
  return [session](const WorkerResponse& r) { return r.session == session; };
}

// True only for a successful result whose named member is the boolean true.
bool flag(const WorkerResponse& r, const char* name) {
  if (!r.result) return false;
  const auto* v = r.result->root().find(name);
  return v != nullptr && v->is_bool() && v->boolean();
}

// A start function that fails produces exactly one response, carrying its error and answering
// nothing; after it the responses end and admission refuses as unavailable.
TEST_F(WorkerTest, StartFailureIsTheOnlyResponse) {
  auto started =
      start_worker(WorkerConfig{profile_, [](const auto&) -> tl::expected<void, std::string> {
                                  return tl::unexpected(std::string("no service here"));
                                }});
  ASSERT_TRUE(started.has_value());
  worker_.emplace(std::move(*started));
  auto first = next_response();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->result.error(), "no service here");
  EXPECT_EQ(first->answers, Answers::Nothing);
  EXPECT_FALSE(next_response().has_value());
  auto refused = sender().send_revision(node::Status{});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Tovanel's worker is unavailable; this action did not start");
}

TEST_F(WorkerTest, StatusGetsAppNamesAndRunsOpenSessions) {
  fs::create_directories(profile_ / "builds");
  // A bundle named Counter is written under builds/kBuild; the status reply below is expected to
  // gain that app_name for session s1.
  ASSERT_TRUE(package::BundleWriter("Counter").write_file((profile_ / "builds" / kBuild).string()));
  script("status",
         std::string(R"({"enrolled":false,"sessions":[{"id":"s1","resolved_build_id":")") + kBuild +
             R"("}]})");
  script("start-run@s1", running("s1"));
  start_worker_now();

  auto status = await([](const WorkerResponse& r) {
    return r.result && r.result->root().find("sessions") != nullptr;
  });
  const auto& session = status.result->root().find("sessions")->items()[0];
  EXPECT_EQ(session.find("app_name")->string(), "Counter");

  ASSERT_TRUE(sender().send_revision(node::StartRun{"s1"}).has_value());
  auto run = await(for_session("s1"));
  ASSERT_TRUE(run.result.has_value());
  EXPECT_TRUE(flag(run, "activate_session"));
  EXPECT_FALSE(flag(run, "runtime_restored"));

  // Ticks of an open session reach the service; those of a closed one do not.
  ASSERT_TRUE(sender().send_revision(input("s1", 13)).has_value());
  // Kind 13 ticks: s1 is open after its run, but "gone" never ran.
  ASSERT_TRUE(sender().send_revision(input("gone", 13)).has_value());
  auto tick = await(for_session("s1"));
  EXPECT_TRUE(flag(tick, "input_response"));
  auto closed_tick = await(for_session("gone"));
  ASSERT_TRUE(closed_tick.result.has_value());
  // The tick for a closed session is answered with a null result, tagged with its session, and is
  // never sent.
  EXPECT_TRUE(closed_tick.result->root().is_null());
  EXPECT_EQ(closed_tick.tick_session, "gone");
  EXPECT_EQ(count("input s1"), 1u);
  EXPECT_EQ(count("input gone"), 0u);

  // Stopping closes the session: its ticks no longer go out.
  ASSERT_TRUE(sender().send_revision(node::Stop{"s1"}).has_value());
  auto stop = await(for_session("s1"));
  EXPECT_TRUE(stop.session_closed);
  // After Stop, the same tick is answered but not sent, so the count stays at 1.
  ASSERT_TRUE(sender().send_revision(input("s1", 13)).has_value());
  (void)await(for_session("s1"));
  EXPECT_EQ(count("input s1"), 1u);
}

TEST_F(WorkerTest, ClickBehindAFailedTextDeliveryIsNotSent) {
  script("input@s#3", R"({"error":"text refused"})");
  start_worker_now();
  await_first_refresh();

  // The text edit and a click are admitted together; the edit fails.
  ASSERT_TRUE(sender().send_revision(input("s", 3, "draft", 4), 17).has_value());
  ASSERT_TRUE(sender().send_revision(input("s", 2, {}, 5)).has_value());
  auto edit = await(for_session("s"));
  EXPECT_EQ(edit.result.error(), "text refused");
  EXPECT_EQ(edit.revision, 17u);
  EXPECT_EQ(edit.target, 4u);
  auto click = await(for_session("s"));
  // The click is answered with this text and never sent, so the service counts one input.
  EXPECT_EQ(click.result.error(),
            "Text delivery failed; review the retained draft and try the action again");
  EXPECT_EQ(count("input s"), 1u);

  // A click admitted after the failure is sent.
  ASSERT_TRUE(sender().send_revision(input("s", 2, {}, 5)).has_value());
  auto later = await(for_session("s"));
  EXPECT_TRUE(later.result.has_value());
  EXPECT_EQ(count("input s"), 2u);
}

TEST_F(WorkerTest, ThirtyThirdRequestIsAdmittedAgainAfterOneResponse) {
  // The held frame keeps the worker busy, so every request behind it keeps its slot.
  script("frame@x", "hold");
  start_worker_now();
  await_first_refresh();
  // The worker is held in its first call; everything behind it stays
  // admitted.
  ASSERT_TRUE(sender().send_revision(node::Frame{"x"}).has_value());
  // One frame plus 31 statuses make 32 admitted requests; the next is refused and also appears on
  // the rejection channel.
  for (int i = 0; i < 31; ++i) ASSERT_TRUE(sender().send_revision(node::Status{}).has_value());
  auto refused = sender().send_revision(node::Status{});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Tovanel is busy; this action did not start");
  EXPECT_EQ(worker_->ends.rejections.try_recv(), refused.error());

  ASSERT_TRUE(eventually([&] { return count("frame x") == 1; }));
  // change() is called once the frame has reached the service; after the frame is answered its
  // slot frees and admission works again.
  change();
  (void)await(for_session("x"));
  ASSERT_TRUE(eventually([&] { return sender().queued() < 32; }));
  EXPECT_TRUE(sender().send_revision(node::Status{}).has_value());
}

TEST_F(WorkerTest, StartRunWaitsBehindAnotherSessionsTransfer) {
  // This reply says session a's transfer is running, so the worker holds the run for b.
  script("start-run@b", R"({"transfer":{"kind":"running","session":"a"}})");
  start_worker_now();
  await_first_refresh();

  ASSERT_TRUE(sender().send_revision(node::StartRun{"b"}).has_value());
  ASSERT_TRUE(sender().send_revision(node::Status{}).has_value());
  // Answers arrive in order: the status answer first means the run was held.
  auto status =
      await([](const WorkerResponse& r) { return r.session == "b" || op_reply("status")(r); });
  // Answers arrive in order, so getting the status answer first, without a session, shows the run
  // was held rather than answered.
  EXPECT_FALSE(status.session.has_value());
  EXPECT_EQ(count("start-run b"), 1u);
  // The held run keeps its credit (the status gives its own back once done).
  EXPECT_TRUE(eventually([&] { return sender().queued() == 1; }));

  // A reply without a running transfer lets it go again.
  script("transfer-status", R"({"transfer":{"kind":"idle"}})");
  script("start-run@b", running("b"));
  ASSERT_TRUE(sender().send_revision(node::TransferStatus{}).has_value());
  auto run = await(for_session("b"));
  EXPECT_TRUE(flag(run, "activate_session"));
  EXPECT_EQ(count("start-run b"), 2u);

  // Held again, then dropped by cancel-transfer, without an answer.
  script("start-run@c", R"({"transfer":{"kind":"canceling","session":"b"}})");
  script("transfer-status", R"({"transfer":{"kind":"running","session":"b"}})");
  ASSERT_TRUE(sender().send_revision(node::TransferStatus{}).has_value());
  ASSERT_TRUE(sender().send_revision(node::StartRun{"c"}).has_value());
  ASSERT_TRUE(sender().send_revision(node::CancelTransfer{}).has_value());
  auto cancel = await(
      [](const WorkerResponse& r) { return r.session == "c" || op_reply("cancel-transfer")(r); });
  EXPECT_FALSE(cancel.session.has_value());
  ASSERT_TRUE(sender().send_revision(node::Status{}).has_value());
  (void)await(op_reply("status"));
  EXPECT_EQ(count("start-run c"), 1u);
  EXPECT_TRUE(eventually([&] { return sender().queued() == 0; }));
}

// After a change notice, the worker refreshes transfer and status, then asks for a frame of each
// open session; the test expects frame a before frame b, although b was started first.
TEST_F(WorkerTest, ChangesRefreshFramesOrRestoreRuntimes) {
  script("start-run@a", running("a"));
  script("start-run@b", running("b"));
  start_worker_now();
  await_first_refresh();
  ASSERT_TRUE(sender().send_revision(node::StartRun{"b"}).has_value());
  ASSERT_TRUE(sender().send_revision(node::StartRun{"a"}).has_value());
  (void)await(for_session("a"));

  const std::size_t before = requests().size();
  change();
  (void)await([](const WorkerResponse& r) { return r.session == "b"; });
  auto after_change = ops();
  // The first operation logged after the mark is skipped; the rest are the refresh.
  std::vector<std::string> frames(after_change.begin() + static_cast<long>(before) + 1,
                                  after_change.end());
  EXPECT_EQ(frames, (std::vector<std::string>{"transfer-status", "status", "frame a", "frame b"}));

  // A new generation is a restarted service: runtimes are started again.
  script("generation", "ffeeddccbbaa99887766554433221100");
  const std::size_t mark = requests().size();
  change();
  auto restored = await([](const WorkerResponse& r) { return r.session == "b"; });
  EXPECT_TRUE(flag(restored, "runtime_restored"));
  EXPECT_FALSE(flag(restored, "activate_session"));
  auto now = ops();
  std::vector<std::string> restore(now.begin() + static_cast<long>(mark) + 1, now.end());
  EXPECT_EQ(restore,
            (std::vector<std::string>{"transfer-status", "status", "start-run a", "start-run b"}));
}

// The first change starts a refresh that cannot finish while the UI reads nothing; nine more
// changes during it must add exactly one refresh, making three of each call in all.
TEST_F(WorkerTest, BurstOfChangesGivesOneMoreRefresh) {
  start_worker_now();
  await_first_refresh();
  // The UI takes nothing while the changes come: the first one's refresh
  // cannot finish, so the watch is not waiting for the rest.
  change();
  // Once the refresh is under way its token is fixed; the nine changes
  // after it must give exactly one more refresh.
  ASSERT_TRUE(eventually([&] { return count("transfer-status") == 2; }));
  for (int i = 0; i < 9; ++i) change();
  (void)await(op_reply("status"));
  (void)await(op_reply("status"));
  // StartSync, answered after any refresh, proves no further refresh is pending.
  ASSERT_TRUE(sender().send_revision(node::StartSync{}).has_value());
  (void)await(op_reply("start-sync"));
  EXPECT_EQ(count("transfer-status"), 3u);
  EXPECT_EQ(count("status"), 3u);
}

TEST_F(WorkerTest, StoppedServiceIsRestartedByTheNextUserRequest) {
  script("start-run@a", running("a"));
  script("start-run@b", running("b"));
  start_worker_now();
  await_first_refresh();
  ASSERT_TRUE(sender().send_revision(node::StartRun{"a"}).has_value());
  ASSERT_TRUE(sender().send_revision(node::StartRun{"b"}).has_value());
  (void)await(for_session("b"));
  const std::uint64_t generation = sender().generation();

  // Killing the service produces a service_stopped reply and raises the generation by one.
  kill_services();
  auto stopped = await([](const WorkerResponse& r) { return r.service_stopped; });
  EXPECT_EQ(stopped.result.error(),
            "Local service stopped. Activate a control to reconnect. Your draft is retained.");
  EXPECT_EQ(sender().generation(), generation + 1);

  const std::size_t mark = requests().size();
  // The next user request relaunches the service, which replays transfer-status, status and both
  // runs before the frame itself.
  ASSERT_TRUE(sender().send_revision(node::Frame{"a"}).has_value());
  auto frame =
      await([](const WorkerResponse& r) { return r.session == "a" && op_reply("frame")(r); });
  EXPECT_TRUE(frame.result.has_value());
  EXPECT_EQ(launches().size(), 2u);
  auto now = ops();
  std::vector<std::string> restart(now.begin() + static_cast<long>(mark), now.end());
  ASSERT_GE(restart.size(), 5u);
  restart.resize(5);
  EXPECT_EQ(restart, (std::vector<std::string>{"transfer-status", "status", "start-run a",
                                               "start-run b", "frame a"}));
}

// Account requests are answered by the account worker and tagged with their operation and
// Answers::Account.
TEST_F(WorkerTest, AccountRequestsGoToTheAccountWorker) {
  script("sign-in", R"({"signed_in":true})");
  start_worker_now();
  await_first_refresh();
  ASSERT_TRUE(sender().send_revision(node::SignIn{"123456"}).has_value());
  auto answer =
      await([](const WorkerResponse& r) { return r.account_operation != AccountOperation::None; });
  EXPECT_EQ(answer.account_operation, AccountOperation::SignIn);
  EXPECT_EQ(answer.answers, Answers::Account);
  EXPECT_TRUE(flag(answer, "signed_in"));

  // Admission accepts the 881-character request; the account worker then refuses it, and the
  // refusal still arrives as an account answer.
  ASSERT_TRUE(sender().send_revision(node::RecoverCredentials{std::string(881, 's')}).has_value());
  auto refused =
      await([](const WorkerResponse& r) { return r.account_operation != AccountOperation::None; });
  EXPECT_EQ(refused.result.error(), "Account request is too long; this action did not start");
  EXPECT_EQ(refused.account_operation, AccountOperation::RecoverCredentials);
  EXPECT_EQ(refused.answers, Answers::Account);

  // An enrolled account makes the worker fetch the recovery status itself.
  script("status", R"({"enrolled":true})");
  ASSERT_TRUE(sender().send_revision(node::Status{}).has_value());
  auto polled = await([](const WorkerResponse& r) {
    return r.account_operation == AccountOperation::RecoveryStatus;
  });
  EXPECT_TRUE(polled.result.has_value());
}

}  // namespace
}  // namespace tovanel::desktop
