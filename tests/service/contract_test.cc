// The local service contract, over the socket: readiness, the endpoint and
// its guards, one frame each way with errors for bad frames, change waits,
// and termination.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <thread>

#include "node/ipc/change_wait.h"
#include "node/ipc/frame.h"
#include "node/ipc/socket.h"
#include "service_process.h"
#include "tests/support/frame_io.h"

namespace tovanel::service::testing {
namespace {

using namespace std::chrono_literals;

// Sends raw bytes as one connection's whole request and returns the reply
// payload, or nullopt when the service closed without a reply frame.
std::optional<std::string> exchange_raw(const fs::path& profile, std::string_view bytes,
                                        bool half_close = false) {
  auto address = node::ipc::socket_address(node::ipc::endpoint_path(profile));
  auto s = node::ipc::open_stream_socket(node::ipc::Blocking::Blocking);
  if (!address || !s || !node::ipc::connect_socket(s->get(), *address)) return std::nullopt;
  static_cast<void>(node::ipc::set_time_limit(s->get(), node::ipc::Direction::Receive, 10s));
  std::size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::send(s->get(), bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  if (half_close) ::shutdown(s->get(), SHUT_WR);
  auto reply = node::ipc::read(s->get());
  if (!reply) return std::nullopt;
  return *reply;
}

using frame_io::frame;

class ContractTest : public ServiceTest {};

// Many connections each holding most of a 4 MiB frame: the service holds
// 64 MiB of them at most and refuses the request that would go past it,
// then serves again once they are gone.
TEST_F(ContractTest, RequestBytesHeldAtOnceAreBounded) {
  auto address = node::ipc::socket_address(node::ipc::endpoint_path(profile_));
  ASSERT_TRUE(address);
  const std::string partial =
      frame(std::string(node::ipc::kMaxFrame, ' ')).substr(0, node::ipc::kMaxFrame);
  std::vector<node::ipc::UniqueFd> held;
  for (int i = 0; i < 17; ++i) {
    auto s = node::ipc::open_stream_socket(node::ipc::Blocking::Blocking);
    ASSERT_TRUE(s && node::ipc::connect_socket(s->get(), *address));
    std::size_t off = 0;
    while (off < partial.size()) {
      ssize_t n = ::send(s->get(), partial.data() + off, partial.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;  // the refused connection may be closed under us
      off += static_cast<std::size_t>(n);
    }
    held.push_back(std::move(*s));
  }
  std::vector<pollfd> fds;
  for (const auto& s : held) fds.push_back({s.get(), POLLIN, 0});
  int refused = 0;
  while (::poll(fds.data(), fds.size(), 10'000) > 0) {
    for (auto& p : fds) {
      if ((p.revents & POLLIN) == 0) continue;
      auto reply = node::ipc::read(p.fd);
      ASSERT_TRUE(reply);
      EXPECT_EQ(
          *reply,
          R"({"error":"the service is receiving too many large requests at once; try again"})");
      ++refused;
      p.fd = -1;
    }
    if (refused > 0) break;
  }
  EXPECT_EQ(refused, 1);
  held.clear();
  EXPECT_EQ(call(node::LocalProtocol{}), R"({"protocol":1})");
}

TEST_F(ContractTest, ListensPrivatelyAndWritesOnlyTheReadinessLine) {
  struct stat st {};
  ASSERT_EQ(::stat(profile_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::lstat((profile_ / "service.sock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(call(node::LocalProtocol{}), R"({"protocol":1})");
  auto status = node::ipc::call(profile_, node::Status{});
  ASSERT_TRUE(status) << status.error().message();
  for (const char* member : {"sessions", "volumes", "enrolled", "account_profile", "invitations",
                             "invitation_status", "device_recovery"}) {
    EXPECT_NE(status->root().find(member), nullptr) << member;
  }
  // The launcher's probe passes the same handshake the desktop uses.
  auto s = node::ipc::open_stream_socket(node::ipc::Blocking::Blocking);
  ASSERT_TRUE(s);
  ASSERT_TRUE(node::ipc::connect_socket(
      s->get(), *node::ipc::socket_address(node::ipc::endpoint_path(profile_))));
  EXPECT_TRUE(node::ipc::check_protocol(s->get()));

  service_->signal(SIGTERM);
  EXPECT_EQ(service_->rest_of_output(), "");
  auto status_code = service_->wait();
  ASSERT_TRUE(status_code);
  EXPECT_TRUE(WIFEXITED(*status_code) && WEXITSTATUS(*status_code) == 0);
  EXPECT_FALSE(fs::exists(profile_ / "service.sock"));
  EXPECT_NE(log().find("starting"), std::string::npos);
  EXPECT_NE(log().find("stopped"), std::string::npos);
}

TEST_F(ContractTest, BadFramesAndRequestsGetErrorReplies) {
  struct Case {
    const char* name;
    std::string bytes;
    bool half_close;
    std::string reply;
  };
  const std::string oversized("\x01\x00\x40\x00", 4);  // 4 MiB + 1, no payload follows
  const std::vector<Case> cases = {
      {"oversized", oversized, false, R"({"error":"local message exceeds limit"})"},
      {"not json", frame("{\"op\":"), false, ""},
      {"empty frame", frame(""), false, ""},
      {"not an object", frame("[1,2]"), false, ""},
      {"unknown operation", frame(R"({"op":"nope"})"), false, ""},
      {"missing member", frame(R"({"op":"create-volume"})"), false,
       R"({"error":"missing field `name` at line 1 column 22"})"},
      {"bad id", frame(R"({"op":"label-volume","volume":"XYZ","label":"a"})"), false, ""},
      {"unavailable", frame(R"({"op":"cache-budget","bytes":1})"), false,
       R"({"error":"cache-budget is not available in the development service"})"},
      {"trailing bytes ignored", frame(R"({"op":"local-protocol"})") + "junk", false,
       R"({"protocol":1})"},
  };
  for (const auto& c : cases) {
    auto reply = exchange_raw(profile_, c.bytes, c.half_close);
    ASSERT_TRUE(reply) << c.name;
    if (!c.reply.empty()) {
      EXPECT_EQ(*reply, c.reply) << c.name;
    } else {
      auto doc = json::Document::parse(*reply);
      ASSERT_TRUE(doc) << c.name;
      const json::Value* error = doc->root().find("error");
      ASSERT_NE(error, nullptr) << c.name << ": " << *reply;
      EXPECT_TRUE(error->is_string() && !error->string().empty()) << c.name;
    }
  }
  // A client that leaves mid-frame is dropped; the service keeps serving.
  EXPECT_FALSE(exchange_raw(profile_, std::string("\x10\x00\x00\x00{\"op\"", 9), true));
  EXPECT_EQ(call(node::LocalProtocol{}), R"({"protocol":1})");
}

TEST_F(ContractTest, ChangeWaitsHoldUntilACommitFromAnotherConnection) {
  auto first = node::ipc::call(profile_, node::WaitChanges{std::nullopt});
  ASSERT_TRUE(first) << first.error().message();
  auto token = json::from_json<node::ChangeToken>(json::encode(first->root()));
  ASSERT_TRUE(token);

  // An older or foreign token is answered at once.
  node::ChangeToken foreign{store::Id(), 0};
  auto at_once = node::ipc::ChangeWait::connect(profile_, foreign);
  ASSERT_TRUE(at_once);
  auto answered = std::move(*at_once).receive();
  ASSERT_TRUE(answered);
  EXPECT_EQ(*answered, *token);

  // Many waiters on the current token: all held, all woken by one commit.
  constexpr int kWaiters = 200;
  std::vector<node::ipc::ChangeWait> waits;
  for (int i = 0; i < kWaiters; ++i) {
    auto w = node::ipc::ChangeWait::connect(profile_, *token);
    ASSERT_TRUE(w) << w.error().message();
    waits.push_back(std::move(*w));
  }
  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
  std::vector<std::optional<node::ChangeToken>> got(kWaiters);
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&, i] {
      auto r = std::move(waits[static_cast<std::size_t>(i)]).receive();
      if (r) got[static_cast<std::size_t>(i)] = *r;
      ++woken;
    });
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(woken.load(), 0) << "a waiter was answered before any change";
  EXPECT_NE(call(node::CreateVolume{"Notes"}).find("\"name\":\"Notes\""), std::string::npos);
  for (auto& t : threads) t.join();
  for (const auto& g : got) {
    ASSERT_TRUE(g);
    EXPECT_EQ(g->generation, token->generation);
    EXPECT_EQ(g->sequence, token->sequence + 1);
  }
  // A read changes nothing and wakes nobody; a failed write neither.
  EXPECT_EQ(call(node::Status{}).substr(0, 12), R"({"sessions":)");
  EXPECT_EQ(call(node::LabelVolume{store::Id(), "x"}), "error: volume not found");
  auto again = node::ipc::call(profile_, node::WaitChanges{std::nullopt});
  ASSERT_TRUE(again);
  EXPECT_EQ(json::encode(again->root()),
            json::to_json(node::ChangeToken{token->generation, token->sequence + 1}));
}

TEST_F(ContractTest, SigtermEndsHeldAndUnfinishedConnectionsWithinThreeSeconds) {
  auto token = node::ipc::call(profile_, node::WaitChanges{std::nullopt});
  ASSERT_TRUE(token);
  auto current = json::from_json<node::ChangeToken>(json::encode(token->root()));
  std::vector<node::ipc::ChangeWait> waits;
  for (int i = 0; i < 20; ++i) {
    auto w = node::ipc::ChangeWait::connect(profile_, *current);
    ASSERT_TRUE(w);
    waits.push_back(std::move(*w));
  }
  // A connection that sent half a frame and then nothing.
  auto s = node::ipc::open_stream_socket(node::ipc::Blocking::Blocking);
  ASSERT_TRUE(s);
  ASSERT_TRUE(node::ipc::connect_socket(
      s->get(), *node::ipc::socket_address(node::ipc::endpoint_path(profile_))));
  ASSERT_EQ(::send(s->get(), "\x20\x00\x00\x00{", 5, MSG_NOSIGNAL), 5);

  const auto begin = std::chrono::steady_clock::now();
  service_->signal(SIGTERM);
  auto status = service_->wait();
  const auto took = std::chrono::steady_clock::now() - begin;
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_LT(took, 3s);
  // Held waiters see the connection end, not a made-up token.
  auto r = std::move(waits.front()).receive();
  EXPECT_FALSE(r);
}

TEST_F(ContractTest, OnlyOneServicePerProfileAndStaleSocketsAreReplaced) {
  ServiceProcess second(profile_, log_path());
  auto status = second.wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
  EXPECT_NE(log().find("another tovanel-service"), std::string::npos) << log();
  EXPECT_EQ(call(node::LocalProtocol{}), R"({"protocol":1})");

  // A crashed service leaves its socket file behind: nobody listens on it.
  service_->signal(SIGKILL);
  static_cast<void>(service_->wait());
  ASSERT_TRUE(fs::exists(profile_ / "service.sock"));
  start();
  EXPECT_EQ(call(node::LocalProtocol{}), R"({"protocol":1})");

  // A socket that answers (held by some other process) is never replaced.
  service_->signal(SIGKILL);
  static_cast<void>(service_->wait());
  fs::remove(profile_ / "service.sock");
  auto squatter = node::ipc::open_stream_socket(node::ipc::Blocking::Blocking);
  ASSERT_TRUE(squatter);
  auto address = node::ipc::socket_address(profile_ / "service.sock");
  ASSERT_EQ(::bind(squatter->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address),
            0);
  ASSERT_EQ(::listen(squatter->get(), 4), 0);
  ServiceProcess third(profile_, log_path());
  status = third.wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
  EXPECT_NE(log().find("answers on"), std::string::npos) << log();
}

TEST_F(ContractTest, ConnectionsFromAnotherUserAreClosedUnread) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  // The child connects with another effective user id (the one the kernel
  // reports as the peer) while keeping file access as root.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setresgid(65534, 65534, 0) != 0 || ::setresuid(0, 65534, 0) != 0) ::_exit(2);
    ::setfsuid(0);
    auto reply = exchange_raw(profile_, frame(R"({"op":"local-protocol"})"));
    ::_exit(reply ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "another user's request was answered";
  EXPECT_NE(log().find("refused a connection from user id 65534"), std::string::npos) << log();
}

}  // namespace
}  // namespace tovanel::service::testing
