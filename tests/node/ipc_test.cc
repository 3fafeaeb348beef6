/*
 * Tests the local IPC layer: length-prefixed frames over socket pairs, checks on socket paths, and
 * call, check_protocol and ChangeWait against the fake service. Fixture tests install the fake
 * under root_/bin as tovanel-service and start it with FAKE_SERVICE_* settings that pick one
 * behavior. stop_all ends every launched process before the next case, so each case meets a fresh
 * service. Helpers build little-endian length prefixes, count open descriptors and make requests
 * of an exact encoded size.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "json/writer.h"
#include "node/ipc/change_wait.h"
#include "node/ipc/frame.h"
#include "node/ipc/socket.h"
#include "node/ipc/transport.h"
#include "service_fixture.h"

namespace tovanel::node::ipc {
namespace {

using testing_support::ForeignListener;
using testing_support::kFakeBuildA;
using testing_support::ServiceFixture;
namespace fs = std::filesystem;

// The fake service's change sequence starts at 1, and each sync adds 1.
constexpr std::uint64_t kFirstSequence = 1;

struct SocketPair {
  UniqueFd client;
  UniqueFd peer;
};

// Both ends are owned by UniqueFd, so they close when the pair goes out of scope or is reset.
SocketPair socket_pair() {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Low byte first, as the frame prefix is written; for example, le32(15) is the bytes 0x0f, 0, 0,
// 0.
std::string le32(std::uint32_t n) {
  return {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
          static_cast<char>(n >> 24)};
}

// Counts /proc/self/fd entries, which include "." and ".." and the directory stream's own
// descriptor. Only differences between calls are meaningful.
std::size_t open_descriptors() {
  std::size_t n = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (dir != nullptr && ::readdir(dir) != nullptr) ++n;
  if (dir != nullptr) ::closedir(dir);
  return n;
}

// A display name whose request encodes to exactly `size` bytes.
Request request_of_size(std::size_t size) {
  // overhead is the encoding of an empty name. Each 'n' needs no escape and adds one byte, so the
  // result encodes to exactly size bytes.
  const std::size_t overhead = encode_request(SetDisplayName{""}).size();
  return SetDisplayName{std::string(size - overhead, 'n')};
}

TEST(Frame, CarriesExactlyFourMebibytesAndNoMore) {
  auto [client, peer] = socket_pair();
  const std::string payload(kMaxFrame, 'x');
  // The write runs on its own thread because a 4 MiB frame cannot fit in the socket buffer; a
  // blocking send with no reader would never finish.
  std::thread writer([&, fd = client.get()] { EXPECT_TRUE(write(fd, payload).has_value()); });
  auto got = read(peer.get());
  writer.join();
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(*got, payload);

  // One byte more is refused before anything reaches the socket.
  auto refused = write(client.get(), std::string(kMaxFrame + 1, 'x'));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "local message exceeds limit");
  // A non-blocking recv finding nothing (EAGAIN) shows not even the length prefix was sent.
  char byte = 0;
  EXPECT_EQ(::recv(peer.get(), &byte, 1, MSG_DONTWAIT), -1);
  EXPECT_EQ(errno, EAGAIN);
}

TEST(Frame, ReadsWhatThePeerSent) {
  struct Case {
    const char* name;
    std::string bytes;  // sent, then the sending end is closed
    std::optional<std::string> payload;
    const char* error;
  } cases[] = {
      {"empty frame", le32(0), "", nullptr},
      {"small frame", le32(2) + "{}", "{}", nullptr},
      {"announces one byte over the limit", le32(kMaxFrame + 1), std::nullopt,
       "local message exceeds limit"},
      {"cut inside the length", std::string("\x05\x00", 2), std::nullopt,
       "failed to fill whole buffer"},
      {"cut inside the payload", le32(5) + "{}", std::nullopt, "failed to fill whole buffer"},
      // Only one frame comes on a connection; what follows it is not its.
      {"bytes past the frame", le32(2) + "{}" + "[]", "{}", nullptr},
      {"payload beyond the first receive", le32(6000) + std::string(6000, 'a'),
       std::string(6000, 'a'), nullptr},
  };
  // Each case's bytes are sent whole and the sending end is then closed, so a cut frame ends in
  // EOF and a short-read error rather than a hang.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [client, peer] = socket_pair();
    ASSERT_EQ(::send(peer.get(), c.bytes.data(), c.bytes.size(), 0),
              static_cast<ssize_t>(c.bytes.size()));
    peer.reset();
    auto got = read(client.get());
    if (c.payload) {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, *c.payload);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

// Pieces of 2, 3, 1 and 1 bytes make the 4-byte prefix plus 3 payload bytes; the sleeps make each
// piece arrive on its own.
TEST(Frame, ReadsAFrameThatArrivesInPieces) {
  auto [client, peer] = socket_pair();
  const std::string bytes = le32(3) + "[1]";
  std::thread writer([&, fd = peer.get()] {
    // Half the length, the rest of it with the payload's first byte, then
    // the payload a byte at a time, each a while after the last.
    std::size_t at = 0;
    for (const std::size_t piece : {2, 3, 1, 1}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_EQ(::send(fd, bytes.data() + at, piece, 0), static_cast<ssize_t>(piece));
      at += piece;
    }
  });
  auto got = read(client.get());
  writer.join();
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(*got, "[1]");
}

TEST(Frame, WritesLittleEndianLengthThenPayload) {
  auto [client, peer] = socket_pair();
  ASSERT_TRUE(write(client.get(), "{\"op\":\"status\"}").has_value());
  std::array<char, 64> buffer{};
  // One recv suffices because the 19-byte frame is far below the socket buffer size.
  ssize_t n = ::recv(peer.get(), buffer.data(), buffer.size(), 0);
  EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(n)),
            le32(15) + "{\"op\":\"status\"}");
}

TEST(SocketAddress, RefusesPathsThatDoNotFit) {
  // sun_path holds 108 bytes including the terminating NUL, so 107 characters fit and 108 do not.
  EXPECT_TRUE(socket_address(std::string(107, 'a')).has_value());
  auto too_long = socket_address(std::string(108, 'a'));
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().message(), "path must be shorter than SUN_LEN");
  auto with_nul = socket_address(std::string("/tmp/a\0b", 8));
  ASSERT_FALSE(with_nul.has_value());
  EXPECT_EQ(with_nul.error().message(), "paths must not contain interior null bytes");
}

class Call : public ServiceFixture {
 protected:
  // Exactly one launch shows the call used the started fake service rather than starting another.
  Result<json::Document> call_with(const std::string& reply_mode, const Request& request) {
    pid_t pid = start_fake(install(kFakeBuildA, root_ / "bin" / "tovanel-service"),
                           {"FAKE_SERVICE_REPLY=" + reply_mode});
    auto reply = call(profile_, request);
    EXPECT_EQ(launches(), std::vector<pid_t>{pid});
    stop_all();
    return reply;
  }
};

TEST_F(Call, MapsTheServiceRepliesToValuesAndFailures) {
  struct Case {
    const char* mode;
    std::optional<std::string> value;  // compact JSON of the success value
    const char* error;
  } cases[] = {
      {"echo", R"({"op":"status","received":15})", nullptr},
      {"denied", std::nullopt, "denied"},
      {"error7", R"({"error":7})", nullptr},
      {"empty", std::nullopt, "EOF while parsing a value at line 1 column 0"},
      {"oversize", std::nullopt, "local message exceeds limit"},
  };
  // "denied" becomes a failure carrying the reply's error string. A non-string error such as 7 is
  // returned as a success value. An empty frame fails JSON parsing at column 0, and an announced
  // length over the limit is refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto reply = call_with(c.mode, Status{});
    if (c.value) {
      ASSERT_TRUE(reply.has_value()) << reply.error().message();
      EXPECT_EQ(json::encode(reply->root()), *c.value);
    } else {
      ASSERT_FALSE(reply.has_value());
      EXPECT_EQ(reply.error().message(), c.error);
    }
  }
}

TEST_F(Call, CarriesFourMebibyteFramesBothWays) {
  // The reply is a JSON string of kMaxFrame-2 characters plus two quotes, so exactly kMaxFrame
  // bytes.
  auto big_reply = call_with("max", Status{});
  ASSERT_TRUE(big_reply.has_value()) << big_reply.error().message();
  EXPECT_EQ(big_reply->root().string().size(), kMaxFrame - 2);

  ASSERT_EQ(encode_request(request_of_size(kMaxFrame)).size(), kMaxFrame);
  auto big_request = call_with("echo", request_of_size(kMaxFrame));
  ASSERT_TRUE(big_request.has_value()) << big_request.error().message();
  // 4194304 is 4 MiB, so the full-size request reached the service intact.
  EXPECT_EQ(json::encode(big_request->root()), R"({"op":"set-display-name","received":4194304})");

  // One byte more is refused locally, with the same message as an oversized reply.
  auto too_big = call_with("echo", request_of_size(kMaxFrame + 1));
  ASSERT_FALSE(too_big.has_value());
  EXPECT_EQ(too_big.error().message(), "local message exceeds limit");
}

TEST_F(Call, ReportsAnEndpointThatCannotBeReached) {
  const std::string prefix = "start tovanel-service for " + profile_.string() + ": ";
  // With no socket file and no service running, the connection error is ENOENT behind the "start
  // tovanel-service" prefix.
  auto missing = call(profile_, Status{});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), prefix + std::strerror(ENOENT));

  // A socket file left behind by a service that is gone.
  {
    // The socket is bound but never listens and is closed at the end of the block, leaving only
    // the file; connecting then gives ECONNREFUSED.
    auto stale = open_stream_socket(Blocking::Blocking);
    auto address = socket_address(endpoint_path(profile_));
    ASSERT_EQ(::bind(stale->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)),
              0);
  }
  auto refused = call(profile_, Status{});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), prefix + std::strerror(ECONNREFUSED));

  // A profile directory name of 100 characters plus the socket name exceeds sun_path, and that
  // error gets the same prefix.
  const fs::path deep = root_ / std::string(100, 'd');
  auto too_long = call(deep, Status{});
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().message(),
            "start tovanel-service for " + deep.string() + ": path must be shorter than SUN_LEN");
}

TEST_F(Call, LeaksNoDescriptors) {
  start_fake(install(kFakeBuildA, root_ / "bin" / "tovanel-service"));
  // This call also leaves the service connected before counting begins.
  ASSERT_TRUE(call(profile_, Status{}).has_value());  // first-use allocations out of the way
  const std::size_t before = open_descriptors();
  for (int i = 0; i < 1000; ++i) {
    auto reply = call(profile_, Status{});
    ASSERT_TRUE(reply.has_value()) << reply.error().message();
  }
  for (int i = 0; i < 100; ++i) {
    // Failed calls and failed change-wait connects must close their sockets just as successful
    // calls do.
    ASSERT_FALSE(call(root_, Status{}).has_value());  // nothing listens there
    ASSERT_FALSE(ChangeWait::connect(root_, std::nullopt).has_value());
  }
  EXPECT_EQ(open_descriptors(), before);
}

TEST_F(Call, RefusesAPeerOfAnotherAccount) {
  // Running a peer under another user id takes root, so the test skips otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer under another user id";
  ForeignListener foreign(profile_);
  ASSERT_TRUE(foreign.listening());
  const char* expected = "local endpoint belongs to a different OS account";
  auto reply = call(profile_, Status{});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().message(), expected);
  auto wait = ChangeWait::connect(profile_, std::nullopt);
  ASSERT_FALSE(wait.has_value());
  EXPECT_EQ(wait.error().message(), expected);
}

class Protocol : public ServiceFixture {};

// check_protocol requires exactly {"protocol":1}. Another version, an extra key or a frame longer
// than the object all count as a different protocol; a silent peer gives kDidNotRespond.
TEST_F(Protocol, AcceptsOnlyTheExactAnswer) {
  struct Case {
    const char* mode;
    const char* error;
  } cases[] = {
      {"ok", nullptr},
      {"v2", kDifferentProtocol},
      {"extra", kDifferentProtocol},
      {"long", kDifferentProtocol},
      {"silent", kDidNotRespond},  // waits out the one-second limit
  };
  const fs::path service = install(kFakeBuildA, root_ / "bin" / "tovanel-service");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    start_fake(service, {std::string("FAKE_SERVICE_PROTOCOL=") + c.mode});
    auto socket = open_stream_socket(Blocking::Blocking);
    auto address = socket_address(endpoint_path(profile_));
    ASSERT_TRUE(connect_socket(socket->get(), *address).has_value());
    auto checked = check_protocol(socket->get());
    if (c.error == nullptr) {
      EXPECT_TRUE(checked.has_value()) << checked.error().message();
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().message(), c.error);
    }
    stop_all();
  }
}

// A peer that reads the request and shuts down without replying counts as a different protocol,
// not as a read failure.
TEST(ProtocolStream, ClosedConnectionIsADifferentProtocol) {
  auto [client, peer] = socket_pair();
  std::thread service([fd = peer.get()] {
    auto request = read(fd);
    EXPECT_EQ(request.value_or(""), R"({"op":"local-protocol"})");
    ::shutdown(fd, SHUT_RDWR);
  });
  auto checked = check_protocol(client.get());
  service.join();
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().message(), kDifferentProtocol);
}

class Changes : public ServiceFixture {
 protected:
  pid_t start(const std::string& wait_mode = "normal") {
    return start_fake(install(kFakeBuildA, root_ / "bin" / "tovanel-service"),
                      {"FAKE_SERVICE_WAIT=" + wait_mode});
  }
  // Builds the token the fake service sends: its fixed generation and the given sequence.
  static ChangeToken token(std::uint64_t sequence) {
    return ChangeToken{*store::Id::parse("00112233445566778899aabbccddeeff"), sequence};
  }
};

TEST_F(Changes, WaitIsHeldUntilSomethingChanges) {
  start();
  // No token yet: the current one comes back at once.
  auto first = ChangeWait::connect(profile_, std::nullopt);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  auto current = std::move(*first).receive();
  ASSERT_TRUE(current.has_value()) << current.error().message();
  EXPECT_EQ(*current, token(kFirstSequence));

  // With the current token the service holds the wait; the request has been
  // sent when connect returns, so a change made afterwards releases it.
  auto held = ChangeWait::connect(profile_, *current);
  ASSERT_TRUE(held.has_value()) << held.error().message();
  // Sync moves the fake service's sequence from 1 to 2 and wakes the held wait, which then
  // receives sequence 2.
  ASSERT_TRUE(call(profile_, Sync{}).has_value());
  auto next = std::move(*held).receive();
  ASSERT_TRUE(next.has_value()) << next.error().message();
  EXPECT_EQ(*next, token(kFirstSequence + 1));

  // Through ipc::call the token comes back as its JSON object.
  auto value = call(profile_, WaitChanges{std::nullopt});
  // With no token given, the wait returns at once with the current sequence, still 2 after the
  // single sync.
  ASSERT_TRUE(value.has_value()) << value.error().message();
  EXPECT_EQ(json::encode(value->root()),
            R"({"generation":"00112233445566778899aabbccddeeff","sequence":2})");
}

TEST_F(Changes, AcceptsRepliesUpToTheLimit) {
  // 256 bytes is accepted, so the limit is inclusive; the fake service's "oversize" mode announces
  // 257.
  start("padded");  // a token followed by spaces, 256 bytes in all
  auto wait = ChangeWait::connect(profile_, std::nullopt);
  ASSERT_TRUE(wait.has_value()) << wait.error().message();
  auto got = std::move(*wait).receive();
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(*got, token(kFirstSequence));
}

TEST_F(Changes, ReportsFailedWaits) {
  struct Case {
    const char* mode;
    const char* error;
  } cases[] = {
      {"closed", "closed"},
      {"oversize", "local change reply exceeds 256 bytes"},
  };
  // A wait failure is reported the same way by ChangeWait::receive and by call with WaitChanges.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    start(c.mode);
    auto wait = ChangeWait::connect(profile_, std::nullopt);
    ASSERT_TRUE(wait.has_value()) << wait.error().message();
    auto got = std::move(*wait).receive();
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), c.error);
    auto through_call = call(profile_, WaitChanges{std::nullopt});
    ASSERT_FALSE(through_call.has_value());
    EXPECT_EQ(through_call.error().message(), c.error);
    stop_all();
  }

  // After stop_all, the socket file remains but nothing listens, so connecting is refused with
  // ECONNREFUSED. This error has its own "Local change wait did not start" prefix.
  auto absent = ChangeWait::connect(profile_, std::nullopt);
  ASSERT_FALSE(absent.has_value());
  EXPECT_EQ(absent.error().message(), "Local change wait did not start for " + profile_.string() +
                                          ": " + std::strerror(ECONNREFUSED));
}

TEST_F(Changes, HeldWaitEndsWhenTheServiceGoesAway) {
  pid_t pid = start();
  auto held = ChangeWait::connect(profile_, token(kFirstSequence));
  ASSERT_TRUE(held.has_value()) << held.error().message();
  // The fake serves connections in order: once this reply is in, the wait's
  // request has been read and the wait is being held.
  ASSERT_TRUE(call(profile_, Status{}).has_value());
  ::kill(pid, SIGKILL);
  // SIGKILL closes the held connection before any reply, so receive fails as a short read.
  auto got = std::move(*held).receive();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "failed to fill whole buffer");
}

}  // namespace
}  // namespace tovanel::node::ipc
