#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "desktop/workers/worker_refresh.h"
#include "desktop/workers/worker_watch.h"
#include "worker_fixture.h"

namespace tovanel::desktop::worker_watch {
namespace {

using testing_support::ServiceTest;
using worker_queue::ChangeNotice;
using worker_queue::Message;

TEST(CutOnCharacter, NeverSplitsASequence) {
  // "é" is two bytes: a cut at an odd position backs off to before it.
  const std::string accents = std::string(511, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(cut_on_character(accents, 512), std::string(511, 'a'));
  const std::string even = std::string(510, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(cut_on_character(even, 512), std::string(510, 'a') + "\xC3\xA9");
  const std::string four = std::string(510, 'a') + "\xF0\x9F\x98\x80";
  EXPECT_EQ(cut_on_character(four, 512), std::string(510, 'a'));
  EXPECT_EQ(cut_on_character("short", 512), "short");
}

TEST(Refresh, FramesOrRestoreForOpenSessionsInOrder) {
  const std::set<std::string> open{"b", "a"};
  auto wire = [](worker_refresh::Refresh& refresh) {
    std::vector<std::string> out;
    while (auto next = refresh.next()) {
      EXPECT_FALSE(next->credit.has_value());
      std::string op(node::wire_name(next->request));
      if (const auto* frame = std::get_if<node::Frame>(&next->request)) op += " " + frame->session;
      if (const auto* run = std::get_if<node::StartRun>(&next->request)) op += " " + run->session;
      out.push_back(op);
    }
    return out;
  };
  worker_refresh::Refresh refresh;
  refresh.begin(open, worker_refresh::Restore::FramesOnly);
  EXPECT_TRUE(refresh.active());
  EXPECT_FALSE(refresh.restores());
  EXPECT_EQ(wire(refresh),
            (std::vector<std::string>{"transfer-status", "status", "frame a", "frame b"}));
  EXPECT_FALSE(refresh.active());
  refresh.begin(open, worker_refresh::Restore::Runtimes);
  EXPECT_TRUE(refresh.restores());
  EXPECT_EQ(wire(refresh),
            (std::vector<std::string>{"transfer-status", "status", "start-run a", "start-run b"}));
}

class WatchTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ASSERT_TRUE(starter()(profile_).has_value());
    auto [tx, rx] = make_channel<Message>(worker_queue::kQueueCapacity);
    queue_ = std::move(rx);
    auto watch = Watch::start(profile_, std::move(tx));
    ASSERT_TRUE(watch.has_value()) << watch.error();
    watch_.emplace(std::move(*watch));
  }
  void TearDown() override {
    watch_.reset();
    ServiceTest::TearDown();
  }

  std::optional<Watch> watch_;
  Receiver<Message> queue_;
};

TEST_F(WatchTest, OneNoticePerCommand) {
  // The system keeps 15 bytes of a thread's name.
  const auto names = thread_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "tovanel-local-w"), names.end());
  // The first command (from now on) is answered at once.
  auto first = queue_.recv();
  ASSERT_TRUE(first.has_value());
  const auto& notice = std::get<ChangeNotice>(*first);
  ASSERT_FALSE(notice.stopped());
  const auto token = std::get<node::ChangeToken>(notice.outcome);

  // Changes while no command is pending post nothing; the next command gets
  // one notice covering them all.
  for (int i = 0; i < 3; ++i) change();
  EXPECT_EQ(queue_.size(), 0u);
  ASSERT_TRUE(watch_->command(token).has_value());
  auto second = queue_.recv();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(std::get<node::ChangeToken>(std::get<ChangeNotice>(*second).outcome).sequence,
            token.sequence + 3);

  // One slot: a second command before the first is taken is refused.
  ASSERT_TRUE(watch_->command(std::get<node::ChangeToken>(std::get<ChangeNotice>(*second).outcome))
                  .has_value());
  // Either the thread took the first (and waits) and the slot is free, or it
  // did not yet: fill the slot until refused.
  tl::expected<void, std::string_view> placed;
  for (int i = 0; i < 3 && placed; ++i) placed = watch_->command(std::nullopt);
  ASSERT_FALSE(placed.has_value());
  EXPECT_EQ(placed.error(), "local observer already has pending work");
}

TEST_F(WatchTest, DroppingDuringAWaitReturnsAndPostsNothing) {
  auto first = queue_.recv();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(watch_->command(std::get<node::ChangeToken>(std::get<ChangeNotice>(*first).outcome))
                  .has_value());
  // Dropped only once the service holds the wait open: dropping must cut
  // it off.
  ASSERT_TRUE(eventually([&] { return held_waits() == 1; }));
  watch_.reset();
  EXPECT_EQ(queue_.size(), 0u);
  EXPECT_TRUE(queue_.closed());
}

TEST_F(WatchTest, StoppedServiceGivesAStoppedNotice) {
  auto first = queue_.recv();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(watch_->command(std::get<node::ChangeToken>(std::get<ChangeNotice>(*first).outcome))
                  .has_value());
  kill_services();
  auto stopped = queue_.recv();
  ASSERT_TRUE(stopped.has_value());
  const auto& notice = std::get<ChangeNotice>(*stopped);
  ASSERT_TRUE(notice.stopped());
  EXPECT_FALSE(std::get<std::string>(notice.outcome).empty());

  // A wait that cannot start is a stopped notice too.
  ASSERT_TRUE(watch_->command(std::nullopt).has_value());
  auto refused = queue_.recv();
  ASSERT_TRUE(refused.has_value());
  const auto& text = std::get<std::string>(std::get<ChangeNotice>(*refused).outcome);
  EXPECT_EQ(text.rfind("Local change wait did not start for " + profile_.string() + ": ", 0), 0u)
      << text;
}

}  // namespace
}  // namespace tovanel::desktop::worker_watch
