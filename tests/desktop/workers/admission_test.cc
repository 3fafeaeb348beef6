/*
 * Tests how RequestSender admits requests into the worker queue: each request is priced from a
 * cost table, checked against a count limit and a byte budget, and refused with a user-facing text
 * that is also pushed onto the rejection channel. Each admitted request carries a credit that
 * returns its cost when the request is destroyed, whether the worker finishes it, the queue
 * insertion fails or the receiver is reset. Later tests cover the admission generation, queue
 * closure when the last sender copy goes, concurrent senders, and how WorkerResponse is tagged
 * with the request it answers. The fixture builds fresh queue ends per test, and its TearDown
 * requires both counters to be back at zero.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "desktop/workers/request_cost.h"
#include "desktop/workers/worker_queue.h"
#include "desktop/workers/worker_response.h"

namespace tovanel::desktop::worker_queue {
namespace {

// Builds an Input for session "s" whose data is data_bytes copies of 'x', so its admission cost
// grows with data_bytes; kind defaults to 3.
node::Input input(std::size_t data_bytes, std::uint32_t kind = 3) {
  node::Input in;
  in.session = "s";
  in.kind = kind;
  in.data.assign(data_bytes, 'x');
  return in;
}

// Takes every rejection text queued so far without blocking, stopping at the first empty try_recv,
// so refusals can be compared as one vector.
std::vector<std::string_view> drain(Receiver<std::string_view>& rejections) {
  std::vector<std::string_view> out;
  while (auto text = rejections.try_recv()) out.push_back(*text);
  return out;
}

// Each test gets its own channel(); ends_ is optional so SetUp can fail cleanly and TearDown can
// destroy the ends before checking the counters.
class Admission : public testing::Test {
 protected:
  void SetUp() override {
    auto made = channel();
    ASSERT_TRUE(made.has_value()) << made.error();
    // Asserting first means ends_ stays empty on failure, and TearDown then returns early instead
    // of touching missing ends.
    ends_.emplace(std::move(*made));
  }
  // Credits must balance once everything queued is gone.
  void TearDown() override {
    if (!ends_) return;
    // A copy of the sender keeps the counters readable after ends_ is reset; the reset drops every
    // request still queued, each returning its credit, so any nonzero value means a credit was
    // lost.
    RequestSender sender = ends_->sender;
    ends_.reset();
    EXPECT_EQ(sender.queued(), 0u);
    EXPECT_EQ(sender.queued_bytes(), 0u);
  }
  RequestSender& sender() { return ends_->sender; }
  Receiver<Message>& queue() { return ends_->queue; }
  Receiver<std::string_view>& rejections() { return ends_->rejections; }

  std::optional<QueueEnds> ends_;
};

// The size limit is inclusive: kMaxInputData bytes are admitted and kMaxInputData + 1 are refused.
TEST_F(Admission, InputDataLimitIsInclusive) {
  EXPECT_TRUE(sender().send_revision(input(kMaxInputData)).has_value());
  auto refused = sender().send_revision(input(kMaxInputData + 1));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Text exceeds the 64 KiB input limit; this action did not start");
  // Refusals reach the UI a second time, through the rejection channel.
  EXPECT_EQ(drain(rejections()), std::vector<std::string_view>{refused.error()});
  // The refused request never took a slot, so only the first one is counted and queued.
  EXPECT_EQ(sender().queued(), 1u);
  EXPECT_EQ(queue().size(), 1u);
}

// The cost is kBaseCost plus the capacity of every owned string plus kGrantCost per grant;
// capacity, not size, is charged. For example, a 1000-character session costs kBaseCost plus at
// least 1000.
TEST_F(Admission, CostFollowsTheTable) {
  node::StartRun run{std::string(1000, 'r')};
  node::SelectPersonalVolumes select;
  select.version = std::string(100, 'v');
  select.grants.resize(3);
  const std::uint64_t run_cost = kBaseCost + run.session.capacity();
  const std::uint64_t select_cost = kBaseCost + select.version.capacity() + 3 * kGrantCost;
  node::Input in = input(500);
  const std::uint64_t input_cost = kBaseCost + in.session.capacity() + in.data.capacity();

  // Status and CancelTransfer own no strings, so each costs exactly kBaseCost.
  EXPECT_EQ(admission_cost(node::Status{}), kBaseCost);
  EXPECT_EQ(admission_cost(node::CancelTransfer{}), kBaseCost);
  EXPECT_EQ(admission_cost(run), run_cost);
  EXPECT_EQ(admission_cost(node::SetDisplayName{std::string(40, 'n')}),
            kBaseCost + std::string(40, 'n').capacity());
  EXPECT_EQ(admission_cost(select), select_cost);
  EXPECT_EQ(admission_cost(in), input_cost);

  ASSERT_TRUE(sender().send_revision(node::Status{}).has_value());
  ASSERT_TRUE(sender().send_revision(std::move(run)).has_value());
  ASSERT_TRUE(sender().send_revision(std::move(select)).has_value());
  // Only this request is given a revision (5), which the queued copy checked below must keep.
  ASSERT_TRUE(sender().send_revision(std::move(in), 5).has_value());
  EXPECT_EQ(sender().queued(), 4u);
  // The counter is the sum of the four costs, with Status contributing only kBaseCost.
  EXPECT_EQ(sender().queued_bytes(), kBaseCost + run_cost + select_cost + input_cost);

  // The queued request carries its revision and the generation it was
  // admitted under.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue().try_recv().has_value());
  // The queue is first in, first out, so the fourth receive is the Input sent last.
  auto last = queue().try_recv();
  ASSERT_TRUE(last.has_value());
  const auto& queued = std::get<QueuedRequest>(*last);
  EXPECT_EQ(queued.revision, 5u);
  // Nothing was stored in the shared generation before admission, so the request is stamped with
  // 0.
  EXPECT_EQ(queued.generation, 0u);
  ASSERT_TRUE(queued.credit.has_value());
  // The credit holds exactly the amount charged, so destroying the request returns input_cost and
  // no more.
  EXPECT_EQ(queued.credit->bytes(), input_cost);
}

// Each of these four operations is refused with the same text and also sent to the rejection
// channel, so four texts are drained and nothing is counted.
TEST_F(Admission, OperationsOutsideTheTableAreRefused) {
  for (node::Request request :
       {node::Request(node::Sync{}), node::Request(node::Usage{}),
        node::Request(node::ForgetSession{"s"}), node::Request(node::WaitChanges{})}) {
    auto refused = sender().send_revision(std::move(request));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "This operation is not supported by the app window");
  }
  EXPECT_EQ(sender().queued(), 0u);
  EXPECT_EQ(drain(rejections()).size(), 4u);
}

// Thirty-two requests fill the count limit; the 33rd is refused even though the byte budget, at 32
// * kBaseCost, still has room.
TEST_F(Admission, ThirtyThirdRequestIsBusyUntilOneFinishes) {
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(sender().send_revision(node::Status{}).has_value());
  auto refused = sender().send_revision(node::Status{});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Tovanel is busy; this action did not start");
  EXPECT_EQ(sender().queued(), 32u);
  EXPECT_EQ(sender().queued_bytes(), 32 * kBaseCost);

  // The worker finishing one request (dropping it) frees its slot.
  { auto finished = queue().try_recv(); }
  // The received request was destroyed at the end of the block above, and its credit freed a slot
  // before the next admission.
  EXPECT_EQ(sender().queued(), 31u);
  EXPECT_TRUE(sender().send_revision(node::Status{}).has_value());
  EXPECT_EQ(sender().queued(), 32u);
}

// Two texts of 1536 KiB each together exceed the 2 MiB budget, so the second is refused while the
// first stays queued.
TEST_F(Admission, MemoryBudgetOfTwoMebibytes) {
  // Input data is capped at 64 KiB, so large texts are what can fill the
  // 2 MiB budget.
  const std::size_t big = 1536 * 1024;
  ASSERT_TRUE(sender().send_revision(node::PreviewInvitation{std::string(big, 'a')}).has_value());
  const std::uint64_t first = sender().queued_bytes();
  auto refused = sender().send_revision(node::PreviewInvitation{std::string(big, 'b')});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Tovanel request memory is full; this action did not start");
  EXPECT_EQ(sender().queued(), 1u);
  // A refusal for memory leaves the byte counter exactly as it was.
  EXPECT_EQ(sender().queued_bytes(), first);

  // Exactly up to the budget is admitted.
  const std::uint64_t left = kMaxQueuedBytes - first;
  // Reserving left - kBaseCost makes this request cost exactly the remaining budget; reserve may
  // give more capacity, which the ASSERT below would catch.
  node::Request name = node::SetDisplayName{};
  std::get<node::SetDisplayName>(name).name.reserve(left - kBaseCost);
  ASSERT_EQ(admission_cost(name), left) << "reserve gave more than asked";
  EXPECT_TRUE(sender().send_revision(std::move(name)).has_value());
  // Reaching kMaxQueuedBytes exactly is admitted, so the byte limit is inclusive.
  EXPECT_EQ(sender().queued_bytes(), kMaxQueuedBytes);
  // With the budget full, even the cheapest request, at kBaseCost, is refused.
  auto full = sender().send_revision(node::Status{});
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error(), "Tovanel request memory is full; this action did not start");
}

// The test fills the notices sender with kQueueCapacity change notices, after which queue
// insertion fails; admission reports the worker as unavailable and counts nothing.
TEST_F(Admission, DroppedUnsentGivesItsCreditBack) {
  // The queue is full of change notices: the reservation succeeds, the
  // insertion fails, and the credit comes back.
  for (std::size_t i = 0; i < kQueueCapacity; ++i) {
    ASSERT_EQ(ends_->notices.try_send(ChangeNotice{std::string("x")}), SendStatus::Sent);
  }
  auto refused = sender().send_revision(node::Status{});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Tovanel's worker is unavailable; this action did not start");
  EXPECT_EQ(sender().queued(), 0u);
  EXPECT_EQ(sender().queued_bytes(), 0u);

  // A worker that is gone drops what was queued, credits included.
  while (queue().try_recv()) {
  }
  // The queue was drained first so the Stop has room; it is the one request still queued when the
  // receiver is reset.
  ASSERT_TRUE(sender().send_revision(node::Stop{"s"}).has_value());
  EXPECT_EQ(sender().queued(), 1u);
  // Resetting the receiver destroys the queued Stop together with its credit, and every later send
  // is refused as unavailable.
  queue().reset();
  EXPECT_EQ(sender().queued(), 0u);
  EXPECT_EQ(sender().queued_bytes(), 0u);
  auto gone = sender().send_revision(node::Status{});
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), "Tovanel's worker is unavailable; this action did not start");
}

// With no generation given, send_revision copies the shared value (4) at admission; the third
// argument (9) overrides it, while the nullopt second argument leaves that request without a
// revision too.
TEST_F(Admission, GenerationIsTakenAtAdmissionUnlessGiven) {
  sender().state()->generation.store(4);
  ASSERT_TRUE(sender().send_revision(input(1, 2)).has_value());
  ASSERT_TRUE(sender().send_revision(input(1, 2), std::nullopt, 9).has_value());
  auto a = queue().try_recv();
  auto b = queue().try_recv();
  EXPECT_EQ(std::get<QueuedRequest>(*a).generation, 4u);
  // The first request was sent without a revision, so has_revision reports false.
  EXPECT_FALSE(std::get<QueuedRequest>(*a).has_revision());
  EXPECT_EQ(std::get<QueuedRequest>(*b).generation, 9u);
}

// A handle made from the shared state alone would close the queue when it
// went, under every copy still in use: copying is the only way to get one.
static_assert(!std::is_constructible_v<RequestSender, std::shared_ptr<SenderState>>);
static_assert(std::is_copy_constructible_v<RequestSender>);

// The queue closes only when the last RequestSender handle is destroyed, not when credits or the
// first handle go.
TEST_F(Admission, LastSenderClosesTheQueue) {
  std::optional<RequestSender> copy = sender();
  ASSERT_TRUE(copy->send_revision(node::Status{}).has_value());
  // Dropping the original keeps the queue open while a copy lives, even
  // when the copy is assigned over another handle.
  { RequestSender original = std::move(ends_->sender); }
  // Assigning a copy over second, which already holds one, must not count as the last handle
  // going.
  RequestSender second = *copy;
  second = *copy;
  EXPECT_FALSE(queue().closed());
  ASSERT_TRUE(copy->send_revision(node::Stop{"s"}).has_value());

  // The admitted requests hold the shared state through their credits; the
  // queue closes all the same once the last handle is gone, and the worker
  // still gets what was admitted before.
  copy.reset();
  // second is still alive, so the queue stays open even after copy is gone.
  EXPECT_FALSE(queue().closed());
  { RequestSender last = std::move(second); }
  EXPECT_TRUE(queue().closed());
  // Closing keeps both admitted requests (Status and Stop); recv returns them and then empty.
  EXPECT_EQ(queue().size(), 2u);
  EXPECT_TRUE(queue().recv().has_value());
  EXPECT_TRUE(queue().recv().has_value());
  EXPECT_FALSE(queue().recv().has_value());
}

// Each thread owns its own copy of the sender and ignores refusals, checking after every send that
// neither counter went above its limit.
TEST_F(Admission, ConcurrentAdmissionsNeverPassTheBudgets) {
  // Eight threads race for slots while a consumer finishes requests; the
  // counters must never exceed the limits.
  std::atomic<bool> over{false};
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, copy = sender()] {
      for (int i = 0; i < 500; ++i) {
        (void)copy.send_revision(node::Status{});
        if (copy.queued() > kMaxQueued || copy.queued_bytes() > kMaxQueuedBytes) over = true;
      }
      ++done;
    });
  }
  // The main thread consumes while senders run, yielding when the queue is empty, so slots keep
  // freeing and the race covers both refusal and admission.
  while (done.load() < 8) {
    if (!queue().try_recv()) std::this_thread::yield();
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(over.load());
  // Leftover requests are destroyed here so their credits are returned before TearDown checks.
  while (queue().try_recv()) {
  }
}

// A response built from a result alone answers nothing: every tag and id is zero or empty.
TEST(WorkerResponse, NewResponseIsEmpty) {
  WorkerResponse response(json_result("{\"a\":1}"));
  ASSERT_TRUE(response.result.has_value());
  EXPECT_EQ(response.account_operation, AccountOperation::None);
  EXPECT_EQ(static_cast<int>(response.account_operation), 8);
  EXPECT_EQ(response.revision, 0u);
  EXPECT_EQ(response.target, 0u);
  EXPECT_EQ(response.trace, 0u);
  // The session, tick and version tags are empty optionals.
  EXPECT_FALSE(response.session || response.tick_session || response.selected_version);
  EXPECT_FALSE(response.session_closed || response.service_stopped);
  EXPECT_EQ(response.answers, Answers::Nothing);
}

// A response says which request it answers and what that request was
// about, so the UI never reads a reply by the members it happens to have.
TEST(WorkerResponse, AnsweringTagsTheReplyWithItsRequest) {
  // A 64-character session name shared by the cases that carry a session.
  const std::string s(64, 'a');
  struct Case {
    node::Request request;
    Answers answers;
    AccountOperation operation;
    std::optional<std::string> session;
    std::optional<std::string> tick;
    std::optional<std::string> version;
  };
  // Only StartRun, Input and Stop copy the session; only the Input of kind 13 also sets
  // tick_session; only SelectPersonalVolumes sets the version; Sync, which no other entry matches,
  // falls into Answers::Other.
  const Case cases[] = {
      {node::Status{}, Answers::Status, AccountOperation::None, {}, {}, {}},
      {node::TransferStatus{}, Answers::Transfer, AccountOperation::None, {}, {}, {}},
      {node::StartJoin{s}, Answers::Transfer, AccountOperation::None, {}, {}, {}},
      {node::StartRun{s}, Answers::Presentation, AccountOperation::None, s, {}, {}},
      {node::Input{s, 2, 1, {}}, Answers::Presentation, AccountOperation::None, s, {}, {}},
      {node::Input{s, 13, 1, {}}, Answers::Presentation, AccountOperation::None, s, s, {}},
      {node::CheckUpdates{s}, Answers::Presentation, AccountOperation::None, {}, {}, {}},
      {node::Stop{s}, Answers::Stop, AccountOperation::None, s, {}, {}},
      {node::PreviewInvitation{"l"}, Answers::Preview, AccountOperation::None, {}, {}, {}},
      {node::PauseInvitation{s}, Answers::InvitationStatus, AccountOperation::None, {}, {}, {}},
      {node::PersonalVolumes{"b"}, Answers::PersonalVolumes, AccountOperation::None, {}, {}, {}},
      {node::SelectPersonalVolumes{"v", {}},
       Answers::SelectPersonalVolumes,
       AccountOperation::None,
       {},
       {},
       "v"},
      {node::SignIn{"1"}, Answers::Account, AccountOperation::SignIn, {}, {}, {}},
      {node::InspectDeviceRecovery{"c"},
       Answers::DeviceRecovery,
       AccountOperation::None,
       {},
       {},
       {}},
      {node::Sync{}, Answers::Other, AccountOperation::None, {}, {}, {}},
  };
  for (const Case& c : cases) {
    // Names the failing case by the request's wire name.
    SCOPED_TRACE(node::wire_name(c.request));
    // An error result is used so the tags are shown not to depend on the reply's content.
    const WorkerResponse response = WorkerResponse::answering(c.request, error_result("x"));
    EXPECT_EQ(response.answers, c.answers);
    EXPECT_EQ(response.account_operation, c.operation);
    EXPECT_EQ(response.session, c.session);
    EXPECT_EQ(response.tick_session, c.tick);
    EXPECT_EQ(response.selected_version, c.version);
  }
}

// Only account operations map to a code; BeginDeviceRecovery and Status give None.
TEST(WorkerResponse, AccountOperationCodes) {
  EXPECT_EQ(account_operation_of(node::RecoveryStatus{}), AccountOperation::RecoveryStatus);
  EXPECT_EQ(account_operation_of(node::SetDisplayName{}), AccountOperation::SetDisplayName);
  EXPECT_EQ(static_cast<int>(account_operation_of(node::SignIn{})), 6);
  EXPECT_EQ(account_operation_of(node::BeginDeviceRecovery{}), AccountOperation::None);
  EXPECT_EQ(account_operation_of(node::Status{}), AccountOperation::None);
}

}  // namespace
}  // namespace tovanel::desktop::worker_queue
