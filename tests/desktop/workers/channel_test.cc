#include "desktop/workers/channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

namespace tovanel::desktop {
namespace {

// Counts live instances, to see values destroyed by the channel.
struct Tracked {
  explicit Tracked(std::shared_ptr<int> live) : live_(std::move(live)) { ++*live_; }
  Tracked(Tracked&& other) noexcept : live_(std::move(other.live_)) {}
  Tracked& operator=(Tracked&&) = delete;
  ~Tracked() {
    if (live_) --*live_;
  }
  std::shared_ptr<int> live_;
};

// The calling thread's kernel id.
pid_t thread_id() {
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Whether thread `tid` of this process sleeps (state S in its stat line).
bool asleep(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'S';
}

// Waits until the thread that stored its id in `tid` right before calling
// send sleeps, that is, is blocked inside the send. Patience, not a timer:
// false only after half a minute.
bool blocked_in_send(const std::atomic<pid_t>& tid) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (tid.load() == 0 || !asleep(tid.load())) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

TEST(Channel, BoundedTrySendKeepsOrderAndRefusesWhenFull) {
  auto [tx, rx] = make_channel<int>(2);
  EXPECT_EQ(tx.try_send(1), SendStatus::Sent);
  EXPECT_EQ(tx.try_send(2), SendStatus::Sent);
  EXPECT_EQ(tx.try_send(3), SendStatus::Full);
  EXPECT_EQ(rx.try_recv(), 1);
  EXPECT_EQ(tx.try_send(4), SendStatus::Sent);
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), 4);
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST(Channel, UnboundedGrowsInOrder) {
  auto [tx, rx] = make_unbounded_channel<int>();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(tx.try_send(i), SendStatus::Sent);
  EXPECT_EQ(rx.try_recv(), 0);
  for (int i = 100; i < 150; ++i) ASSERT_EQ(tx.try_send(i), SendStatus::Sent);
  for (int i = 1; i < 150; ++i) ASSERT_EQ(rx.try_recv(), i);
}

TEST(Channel, ClosingFromEitherEnd) {
  {
    // Dropping the last sender: what was sent is still received, then the end.
    auto [tx, rx] = make_channel<int>(4);
    Sender<int> copy = tx;
    ASSERT_EQ(tx.try_send(7), SendStatus::Sent);
    tx.reset();
    EXPECT_FALSE(rx.closed());
    copy.reset();
    EXPECT_EQ(rx.recv(), 7);
    EXPECT_EQ(rx.recv(), std::nullopt);
  }
  {
    // Explicit close by the receiver refuses sends at once.
    auto [tx, rx] = make_channel<int>(4);
    rx.close();
    EXPECT_EQ(tx.try_send(1), SendStatus::Closed);
    EXPECT_EQ(tx.send(1), SendStatus::Closed);
  }
  {
    // Dropping the last receiver destroys what is still inside.
    auto live = std::make_shared<int>(0);
    auto [tx, rx] = make_channel<Tracked>(4);
    ASSERT_EQ(tx.try_send(Tracked(live)), SendStatus::Sent);
    ASSERT_EQ(tx.try_send(Tracked(live)), SendStatus::Sent);
    EXPECT_EQ(*live, 2);
    rx.reset();
    EXPECT_EQ(*live, 0);
    EXPECT_EQ(tx.try_send(Tracked(live)), SendStatus::Closed);
    EXPECT_EQ(*live, 0);
  }
}

TEST(Channel, BlockedSendEndsOnReceiveCloseOrStop) {
  {
    auto [sending, rx] = make_channel<int>(1);
    Sender<int>& tx = sending;
    ASSERT_EQ(tx.try_send(1), SendStatus::Sent);
    std::atomic<pid_t> tid{0};
    std::thread sender([&tx, &tid] {
      tid = thread_id();
      EXPECT_EQ(tx.send(2), SendStatus::Sent);
    });
    EXPECT_TRUE(blocked_in_send(tid));
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(rx.recv(), 2);
    sender.join();
  }
  {
    auto [sending, rx] = make_channel<int>(1);
    Sender<int>& tx = sending;
    ASSERT_EQ(tx.try_send(1), SendStatus::Sent);
    std::atomic<pid_t> tid{0};
    std::thread sender([&tx, &tid] {
      tid = thread_id();
      EXPECT_EQ(tx.send(2), SendStatus::Closed);
    });
    EXPECT_TRUE(blocked_in_send(tid));
    rx.close();
    sender.join();
  }
  {
    auto [sending, rx] = make_channel<int>(1);
    Sender<int>& tx = sending;
    ASSERT_EQ(tx.try_send(1), SendStatus::Sent);
    std::stop_source stop;
    std::atomic<pid_t> tid{0};
    std::thread sender([&tx, &tid, token = stop.get_token()] {
      tid = thread_id();
      EXPECT_EQ(tx.send(2, token), SendStatus::Stopped);
    });
    EXPECT_TRUE(blocked_in_send(tid));
    stop.request_stop();
    sender.join();
    EXPECT_EQ(rx.size(), 1u);
  }
  {
    // After a stop was requested nothing is sent, even with room.
    auto [tx, rx] = make_channel<int>(2);
    ASSERT_EQ(tx.try_send(1), SendStatus::Sent);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(tx.send(2, stop.get_token()), SendStatus::Stopped);
    EXPECT_EQ(rx.size(), 1u);
  }
}

TEST(Channel, WakeSignalFollowsSendsAndClose) {
  auto wake = WakeSignal::create();
  ASSERT_TRUE(wake.has_value());
  auto [tx, rx] = make_channel<std::string>(4, *wake);
  const int fd = rx.wake_descriptor();
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
  EXPECT_FALSE(readable(fd));
  ASSERT_EQ(tx.try_send("a"), SendStatus::Sent);
  ASSERT_EQ(tx.try_send("b"), SendStatus::Sent);
  EXPECT_TRUE(readable(fd));
  // The loop's protocol: clear, then drain.
  rx.clear_wake();
  EXPECT_FALSE(readable(fd));
  EXPECT_EQ(rx.try_recv(), "a");
  ASSERT_EQ(tx.try_send("c"), SendStatus::Sent);
  EXPECT_TRUE(readable(fd));
  rx.clear_wake();
  tx.reset();
  EXPECT_TRUE(readable(fd));
}

}  // namespace
}  // namespace tovanel::desktop
