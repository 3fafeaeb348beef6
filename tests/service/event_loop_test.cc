// The service's event loop over its real socket, turned by the test one
// round at a time on a clock the test advances: connection deadlines pass
// without waiting for them, and what the loop holds is read between rounds.
#include "service/server/event_loop.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "node/ipc/socket.h"
#include "service/server/service.h"
#include "service/server/service_socket.h"
#include "service_process.h"
#include "tests/support/frame_io.h"

namespace tovanel::service::testing {
namespace {

using namespace std::chrono_literals;
using node::ipc::UniqueFd;

using frame_io::frame;

class EventLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    profile_ = dir_.path() / "p";
    fs::create_directories(profile_);
    auto svc = Service::open(profile_, dir_.path() / "n");
    ASSERT_TRUE(svc) << svc.error();
    service_ = std::move(*svc);
    auto socket = ServiceSocket::listen(profile_);
    ASSERT_TRUE(socket) << socket.error();
    socket_ = std::make_unique<ServiceSocket>(std::move(*socket));
    auto address = node::ipc::socket_address(socket_->path());
    ASSERT_TRUE(address);
    address_ = *address;
    auto loop = EventLoop::create(*socket_, service_->dispatcher(), service_->clock(), ::geteuid(),
                                  nullptr, kNetworkPollInterval, [this] { return now_; });
    ASSERT_TRUE(loop) << loop.error();
    loop_ = std::make_unique<EventLoop>(std::move(*loop));
  }

  // A client connection, queued for the loop to accept; invalid when the
  // listen backlog is full.
  UniqueFd connect() {
    auto s = node::ipc::open_stream_socket(node::ipc::Blocking::NonBlocking);
    if (!s || !node::ipc::connect_socket(s->get(), address_)) return UniqueFd();
    return std::move(*s);
  }

  static void send_all(int fd, std::string_view bytes) {
    ASSERT_TRUE(frame_io::send_all(fd, bytes)) << std::strerror(errno);
  }

  // Lets the loop handle everything already sent to it: each round handles
  // what became ready in the one before (an accept, then the bytes of the
  // accepted connection, then a connection let in once another closed).
  void settle() {
    for (int i = 0; i < 4; ++i) {
      auto going = loop_->turn(0ms);
      ASSERT_TRUE(going) << going.error();
      ASSERT_TRUE(*going);
    }
  }

  // What a client has been given: "open" while the service keeps the
  // connection without answering, "closed" when it closed without a
  // reply, otherwise the reply payload.
  static std::string given(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        bytes.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return bytes.empty() ? "open" : "partly answered: " + bytes;
      }
      if (n < 0) return std::string("failed: ") + std::strerror(errno);
      if (bytes.empty()) return "closed";
      // One whole frame: its length prefix announces the rest exactly.
      if (bytes.size() < 4 || frame(bytes.substr(4)) != bytes) {
        return "not a frame: " + bytes;
      }
      return bytes.substr(4);
    }
  }

  TempDir dir_;
  fs::path profile_;
  std::unique_ptr<Service> service_;
  std::unique_ptr<ServiceSocket> socket_;
  sockaddr_un address_{};
  SteadyClock::time_point now_ = SteadyClock::now();
  std::unique_ptr<EventLoop> loop_;
};

// A request still coming in when its 30 seconds are up is answered with
// the time-out and closed; a connection that sent nothing is just closed.
// Neither is touched a moment earlier, while whole requests are served.
TEST_F(EventLoopTest, ARequestNotInWithinThirtySecondsIsRefusedThenAndNotBefore) {
  UniqueFd half = connect();
  UniqueFd silent = connect();
  ASSERT_TRUE(half.valid() && silent.valid());
  const std::string request = frame(R"({"op":"local-protocol"})");
  send_all(half.get(), request.substr(0, request.size() - 1));
  settle();
  EXPECT_EQ(loop_->open_connections(), 2u);

  now_ += kRequestTimeLimit - 1ms;
  UniqueFd whole = connect();
  send_all(whole.get(), request);
  settle();
  EXPECT_EQ(given(whole.get()), R"({"protocol":1})");
  EXPECT_EQ(given(half.get()), "open");
  EXPECT_EQ(given(silent.get()), "open");
  EXPECT_EQ(loop_->open_connections(), 2u);

  now_ += 1ms;
  settle();
  EXPECT_EQ(given(half.get()), R"({"error":"the request did not arrive within 30 seconds"})");
  EXPECT_EQ(given(silent.get()), "closed");
  EXPECT_EQ(loop_->open_connections(), 0u);
}

// At most kMaxConnections are open at once: one more waits unaccepted with
// its whole request sent, and is served as soon as another closes.
TEST_F(EventLoopTest, ConnectionsBeyondTheCapWaitUntilOneCloses) {
  // Both ends of every connection live in this process.
  const rlim_t needed = 2 * kMaxConnections + 256;
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur < needed) {
    if (limit.rlim_max < needed) GTEST_SKIP() << "needs " << needed << " descriptors";
    limit.rlim_cur = needed;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  }

  std::vector<UniqueFd> clients;
  while (clients.size() < kMaxConnections) {
    UniqueFd c = connect();
    ASSERT_TRUE(c.valid()) << "the listen backlog filled at " << clients.size();
    clients.push_back(std::move(c));
    // Accept as they come: the backlog may be short.
    if (clients.size() % 32 == 0) settle();
  }
  settle();
  ASSERT_EQ(loop_->open_connections(), kMaxConnections);

  UniqueFd extra = connect();
  ASSERT_TRUE(extra.valid());
  send_all(extra.get(), frame(R"({"op":"local-protocol"})"));
  settle();
  EXPECT_EQ(loop_->open_connections(), kMaxConnections);
  EXPECT_EQ(given(extra.get()), "open");

  clients.front().reset();
  settle();
  EXPECT_EQ(given(extra.get()), R"({"protocol":1})");
  EXPECT_EQ(loop_->open_connections(), kMaxConnections - 1);
  EXPECT_EQ(given(clients.back().get()), "open");
}

}  // namespace
}  // namespace tovanel::service::testing
