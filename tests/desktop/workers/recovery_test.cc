/*
 * Tests the account-recovery worker. The first test checks how device-recovery answers are wrapped
 * into a UI reply. The fixture starts the scripted service, creates an admission queue so requests
 * carry real credits, opens a response channel of capacity one and starts a Worker on it. The
 * tests then check which operations the worker refuses, the length limit on credentials, the rule
 * of one running and one waiting request, cancellation of a begin in flight or waiting, and
 * dropping the worker mid-exchange.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "desktop/workers/worker_queue.h"
#include "desktop/workers/worker_recovery.h"
#include "worker_fixture.h"

namespace tovanel::desktop::worker_recovery {
namespace {

using testing_support::ServiceTest;
using worker_queue::QueuedRequest;

// Renders a result as JSON text, or as "error: " plus the message, so success and failure can both
// be compared as strings.
std::string encode(const ReplyResult& result) {
  return result ? json::encode(result->root()) : "error: " + result.error();
}

// Device-recovery answers are nested under device_recovery together with the action name;
// inspected_code is filled only for inspect, and a SignIn answer passes through unwrapped.
TEST(RecoveryResponse, DeviceAnswersAreWrapped) {
  // A fresh document is parsed for each call because response consumes the one it is given.
  auto answer = [] { return std::move(*json::Document::parse(R"({"kind":"waiting"})")); };
  EXPECT_EQ(
      encode(response(node::InspectDeviceRecovery{"C0DE"}, answer())),
      R"({"device_recovery":{"kind":"waiting"},"device_action":"inspect","inspected_code":"C0DE"})");
  EXPECT_EQ(
      encode(response(node::DeviceRecoveryStatus{}, answer())),
      R"({"device_recovery":{"kind":"waiting"},"device_action":"status","inspected_code":null})");
  EXPECT_EQ(
      encode(response(node::BeginDeviceRecovery{"laptop"}, answer())),
      R"({"device_recovery":{"kind":"waiting"},"device_action":"begin","inspected_code":null})");
  EXPECT_EQ(encode(response(node::SignIn{"1"}, answer())), R"({"kind":"waiting"})");
}

class RecoveryTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // The service must be running for the profile before the worker starts.
    ASSERT_TRUE(starter()(profile_).has_value());
    auto queue = worker_queue::channel();
    ASSERT_TRUE(queue.has_value());
    queue_.emplace(std::move(*queue));
    // Capacity one, so the tests read each answer before the next one can be delivered.
    auto [tx, rx] = make_channel<WorkerResponse>(1);
    responses_ = std::move(rx);
    auto worker = Worker::start(profile_, std::move(tx));
    ASSERT_TRUE(worker.has_value()) << worker.error();
    worker_.emplace(std::move(*worker));
  }
  void TearDown() override {
    // The worker goes first so the requests it holds, and their credits, are dropped before the
    // counters are checked.
    worker_.reset();
    responses_.reset();
    EXPECT_EQ(queue_->sender.queued(), 0u);
    EXPECT_EQ(queue_->sender.queued_bytes(), 0u);
    queue_.reset();
    ServiceTest::TearDown();
  }

  // A request as admission would have made it, credit included.
  QueuedRequest admitted(node::Request request) {
    // Passing through send_revision gives the request a real credit, so TearDown can catch a
    // credit the worker fails to return.
    EXPECT_TRUE(queue_->sender.send_revision(std::move(request)).has_value());
    auto m = queue_->queue.try_recv();
    return std::get<QueuedRequest>(std::move(*m));
  }

  std::optional<worker_queue::QueueEnds> queue_;
  Receiver<WorkerResponse> responses_;
  std::optional<Worker> worker_;
};

// Checks that the worker runs on a thread named tovanel-recover.
TEST_F(RecoveryTest, RefusalsAndLimits) {
  const auto names = thread_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "tovanel-recover"), names.end());
  for (node::Request other : {node::Request(node::Usage{}), node::Request(node::Status{}),
                              node::Request(node::DeviceRecoveryStatus{})}) {
    // Usage, Status and DeviceRecoveryStatus are refused by the account worker itself, even though
    // the last one is recovery-related.
    auto refused = worker_->send(QueuedRequest::worker_made(std::move(other)));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "This operation does not use the account worker");
  }
  // 881 characters are refused and 880 are accepted, so the limit is inclusive at 880.
  auto too_long = worker_->send(admitted(node::RecoverCredentials{std::string(881, 's')}));
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error(), "Account request is too long; this action did not start");
  // The refused request's credit came back at once.
  EXPECT_EQ(queue_->sender.queued(), 0u);

  ASSERT_TRUE(worker_->send(admitted(node::RecoverCredentials{std::string(880, 's')})).has_value());
  auto answer = responses_.recv();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->account_operation, AccountOperation::RecoverCredentials);
  ASSERT_TRUE(answer->result.has_value());
  EXPECT_EQ(count("recover-credentials"), 1u);
}

// The hang script keeps the begin running, SignIn takes the single waiting place, and a third
// request is refused as busy.
TEST_F(RecoveryTest, BusyWhileOneRunsAndOneWaits) {
  script("begin-device-recovery", "hang");
  ASSERT_TRUE(worker_->send(admitted(node::BeginDeviceRecovery{"laptop"})).has_value());
  ASSERT_TRUE(eventually([&] { return count("begin-device-recovery") == 1; }));
  ASSERT_TRUE(worker_->send(admitted(node::SignIn{"1"})).has_value());
  auto third = worker_->send(admitted(node::PrepareSignIn{}));
  ASSERT_FALSE(third.has_value());
  EXPECT_EQ(third.error(), "Account operation is busy; this action did not start");

  // Cancelling cuts the begin in flight off; its answer is the cancellation.
  ASSERT_TRUE(worker_->cancel_begin().has_value());
  auto canceled = responses_.recv();
  ASSERT_TRUE(canceled.has_value());
  EXPECT_EQ(
      encode(canceled->result),
      R"({"device_recovery":{"kind":"canceled"},"device_action":"begin","inspected_code":null})");
  EXPECT_EQ(canceled->account_operation, AccountOperation::None);
  auto sign_in = responses_.recv();
  ASSERT_TRUE(sign_in.has_value());
  EXPECT_EQ(sign_in->account_operation, AccountOperation::SignIn);
}

// Here the begin is cancelled while it still waits behind a held SignIn: after change(), SignIn
// answers first, then the cancellation, and the service never sees the begin.
TEST_F(RecoveryTest, CancelledWhileWaitingNeverReachesTheService) {
  script("sign-in", "hold");
  ASSERT_TRUE(worker_->send(admitted(node::SignIn{"1"})).has_value());
  ASSERT_TRUE(eventually([&] { return count("sign-in") == 1; }));
  ASSERT_TRUE(worker_->send(admitted(node::BeginDeviceRecovery{"laptop"})).has_value());
  ASSERT_TRUE(worker_->cancel_begin().has_value());
  change();
  auto sign_in = responses_.recv();
  ASSERT_TRUE(sign_in.has_value());
  EXPECT_EQ(sign_in->account_operation, AccountOperation::SignIn);
  auto canceled = responses_.recv();
  ASSERT_TRUE(canceled.has_value());
  EXPECT_EQ(
      encode(canceled->result),
      R"({"device_recovery":{"kind":"canceled"},"device_action":"begin","inspected_code":null})");
  EXPECT_EQ(count("begin-device-recovery"), 0u);
}

// Dropping the worker while a begin hangs delivers no answer, and the response channel ends up
// closed.
TEST_F(RecoveryTest, DroppingDuringAnExchangeSendsNothing) {
  script("begin-device-recovery", "hang");
  ASSERT_TRUE(worker_->send(admitted(node::BeginDeviceRecovery{"laptop"})).has_value());
  ASSERT_TRUE(eventually([&] { return count("begin-device-recovery") == 1; }));
  worker_.reset();
  EXPECT_EQ(responses_.try_recv(), std::nullopt);
  EXPECT_TRUE(responses_.closed());
}

}  // namespace
}  // namespace tovanel::desktop::worker_recovery
