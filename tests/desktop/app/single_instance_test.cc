// Two instances in one process: the listening one runs on the test's event
// loop, the second (or a hand-written client) on a thread beside it.

#include "desktop/app/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "desktop/shell/link_handler.h"

namespace tovanel::desktop {
namespace {

namespace fs = std::filesystem;

// Runs `work` on a thread while this thread serves the event loop.
template <class Work>
auto beside_loop(Work work) {
  // The work runs on its own thread while this thread keeps processing events in 10 ms slices.
  // That way a blocking client on the other thread is served by the listening instance on this
  // one.
  auto result = std::async(std::launch::async, std::move(work));
  while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  // One more pass handles events posted while the work was finishing, before the caller checks
  // what arrived.
  QCoreApplication::processEvents();
  return result.get();
}

// Encodes a count or a length as four little-endian bytes, the form the message cases below build
// on. For example, le32(5) gives the bytes 05 00 00 00.
std::string le32(std::uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

// Connects a blocking stream socket to `path`. The zeroed address and the copy limit keep sun_path
// terminated.
int connect_to(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = fs::path(dir_.path().toStdString()) / "tovanel-test.sock";
  }

  // Claims as the first instance and records what arrives.
  std::unique_ptr<SingleInstance> listen() {
    // A claim returns a live instance when this process becomes the listener, and a null pointer
    // when a running instance took the links.
    auto claimed = SingleInstance::claim(path_, {});
    EXPECT_TRUE(claimed) << (claimed ? "" : claimed.error());
    if (!claimed || !*claimed) return nullptr;
    (*claimed)->start(
        [this](std::vector<std::string> links) { received_.push_back(std::move(links)); },
        [this](std::string token) {
          ++raises_;
          tokens_.push_back(std::move(token));
        });
    return std::move(*claimed);
  }

  // A second instance's claim, on a thread; true when its links were taken.
  bool second_instance(std::vector<std::string> links, std::string token = {}) {
    // Runs on a thread because the claim waits on the listening instance, which answers only while
    // this thread spins the loop. The result is true when the claim handed its links over and
    // returned no instance.
    return beside_loop([&] {
      auto claimed = SingleInstance::claim(path_, links, token);
      EXPECT_TRUE(claimed) << (claimed ? "" : claimed.error());
      return claimed && *claimed == nullptr;
    });
  }

  QTemporaryDir dir_;
  fs::path path_;
  std::vector<std::vector<std::string>> received_;
  int raises_ = 0;
  std::vector<std::string> tokens_;
};

TEST_F(SingleInstanceTest, SecondStartHandsItsLinksOverAndExits) {
  auto primary = listen();
  ASSERT_TRUE(primary);
  // Four forms of one link plus an empty string. All four arrive unchanged and in order, the empty
  // string included.
  const std::vector<std::string> links = {"tovanel:session:Kq7wTzB3mXv9Hn2cRf8dPs",
                                          "https://tovanel.app/s#Kq7wTzB3mXv9Hn2cRf8dPs",
                                          "Kq7wTzB3mXv9Hn2cRf8dPs", ""};
  EXPECT_TRUE(second_instance(links));
  EXPECT_EQ(received_, std::vector<std::vector<std::string>>{links});
  EXPECT_EQ(raises_, 1);

  // Without links the running instance is only raised.
  EXPECT_TRUE(second_instance({}));
  // An empty list adds no batch but still raises the window.
  EXPECT_EQ(received_.size(), 1u);
  EXPECT_EQ(raises_, 2);
}

TEST_F(SingleInstanceTest, TheSecondStartsActivationTokenComesAlong) {
  auto primary = listen();
  ASSERT_TRUE(primary);
  const std::string startup_id = "tovanel-launch-1702_TIME4242";
  EXPECT_TRUE(second_instance({"tovanel:session:Kq7wTzB3mXv9Hn2cRf8dPs"}, "b5c1e2f0-token"));
  EXPECT_TRUE(second_instance({}, startup_id));
  // An invalid token is not sent; the links still are.
  EXPECT_TRUE(second_instance({"code"}, "bad\ntoken\x01"));
  EXPECT_TRUE(second_instance({"code"}, std::string(kMaxActivationTokenBytes + 1, 't')));
  // The two invalid tokens arrive as empty strings, yet each start still raises the window and its
  // links still arrive. That makes three batches, since the start without links adds none.
  EXPECT_EQ(tokens_, (std::vector<std::string>{"b5c1e2f0-token", startup_id, "", ""}));
  EXPECT_EQ(received_.size(), 3u);
}

TEST(ActivationToken, PrintableAsciiWithinTheBound) {
  const struct {
    std::string token;
    bool valid;
  } cases[] = {
      {"", false},
      {"a", true},
      {"kwin-12-3_TIME987", true},
      {"with space", true},
      {std::string(kMaxActivationTokenBytes, '~'), true},
      {std::string(kMaxActivationTokenBytes + 1, 'x'), false},
      {"tab\there", false},
      {"new\nline", false},
      {"del\x7f", false},
      {"caf\xc3\xa9", false},
      {std::string("nul\0", 4), false},
  };
  // Accepted: printable ASCII including space, from one byte up to kMaxActivationTokenBytes.
  // Refused: an empty token, one that is too long, tab, newline, DEL, bytes above 0x7F and NUL.
  for (const auto& c : cases) EXPECT_EQ(valid_activation_token(c.token), c.valid) << c.token;
}

TEST(ActivationToken, TheWaylandTokenFirstThenTheStartupId) {
  using Value = std::optional<std::string_view>;
  const struct {
    Value xdg;
    Value startup;
    std::string taken;
  } cases[] = {
      {"wayland-token", "x11-id", "wayland-token"},
      {std::nullopt, "x11-id_TIME5", "x11-id_TIME5"},
      {"bad\ttoken", "x11-id", "x11-id"},
      {"", std::nullopt, ""},
      {std::nullopt, std::nullopt, ""},
  };
  // The first value wins when it is a valid token; otherwise the second is taken. An invalid or
  // empty first value with no second gives an empty string.
  for (const auto& c : cases) EXPECT_EQ(activation_token_from(c.xdg, c.startup), c.taken);
}

TEST_F(SingleInstanceTest, ForwardedLinksAreCutToTheBoundsAndReachTheLinkHandler) {
  auto primary = listen();
  ASSERT_TRUE(primary);
  // Twenty links, the first 70000 bytes long and the second 65536. The batch is cut to
  // kMaxForwardedLinks entries and the first link to kMaxForwardedLinkBytes, while the second
  // arrives whole.
  std::vector<std::string> links(20, "code");
  links[0] = std::string(70'000, 'x');
  links[1] = std::string(65'536, 'y');
  EXPECT_TRUE(second_instance(links));
  ASSERT_EQ(received_.size(), 1u);
  ASSERT_EQ(received_[0].size(), kMaxForwardedLinks);
  EXPECT_EQ(received_[0][0].size(), kMaxForwardedLinkBytes);
  EXPECT_EQ(received_[0][1], links[1]);

  // The over-long link is still over-long for the handler.
  auto [handler, shell_end] = LinkHandler::create();
  // The cut first link is still longer than the handler accepts, so it becomes an error entry; the
  // 65536-byte link passes through as a link.
  handler.open(std::span(received_[0]).first(2));
  auto first = shell_end.try_recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, LinkEntryKind::Error);
  EXPECT_EQ(first->text, kLinkTooLongText);
  EXPECT_EQ(shell_end.try_recv()->text, links[1]);
}

TEST_F(SingleInstanceTest, StaleSocketFileIsReplaced) {
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    // Binding without listening leaves a socket file that no instance answers on. The claim must
    // treat that file as stale and replace it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the file stays, nobody listens
  }
  ASSERT_TRUE(fs::exists(path_));
  auto primary = listen();
  ASSERT_TRUE(primary);
  EXPECT_TRUE(second_instance({"link"}));
  EXPECT_EQ(received_, (std::vector<std::vector<std::string>>{{"link"}}));

  // A file that is not a socket is never removed.
  primary.reset();
  EXPECT_FALSE(fs::exists(path_)) << "the instance removes its own socket";
  { std::ofstream(path_) << "data"; }
  // A regular file at the socket path makes the claim fail, and the file is left where it is.
  EXPECT_FALSE(SingleInstance::claim(path_, {}));
  EXPECT_TRUE(fs::exists(path_));
}

TEST_F(SingleInstanceTest, MessagesOverTheBoundsAreRefusedWhole) {
  auto primary = listen();
  ASSERT_TRUE(primary);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Every message starts with the token message; most carry none.
  const std::string no_token = le32(0);
  // A token message carrying one token: a count of 1, a length of 5, then the five bytes.
  const std::string token = le32(1) + le32(5) + "token";
  // A few of the layouts: "bytes after the message" declares one 1-byte link but sends "ab",
  // leaving "b" over. "cut short" declares two links, and the second claims 5 bytes while only 2
  // follow. "two tokens" gives a token count of 2.
  const std::vector<Case> cases = {
      {"too many links", no_token + le32(17)},
      {"a link over the bound", no_token + le32(1) + le32(kMaxForwardedLinkBytes + 1) + "abc"},
      {"bytes after the message", token + le32(1) + le32(1) + "ab"},
      {"cut short", no_token + le32(2) + le32(1) + "a" + le32(5) + "ab"},
      {"a count cut short", no_token + std::string("\x01\x00", 2)},
      {"no links message", token},
      {"two tokens", le32(2) + le32(1) + "a" + le32(1) + "b" + le32(0)},
      {"a token over the bound", le32(1) + le32(kMaxActivationTokenBytes + 1) +
                                     std::string(kMaxActivationTokenBytes + 1, 't') + le32(0)},
      {"a token with a control character", le32(1) + le32(3) + "a\nb" + le32(0)},
      {"a token count cut short", std::string("\x01", 1)},
  };
  for (const Case& c : cases) {
    // Each client sends its bytes, shuts its writing side and waits for a one-byte
    // acknowledgement. Reading nothing means the message was refused.
    const bool acknowledged = beside_loop([&] {
      const int fd = connect_to(path_);
      (void)::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
      ::shutdown(fd, SHUT_WR);
      char reply = 0;
      const bool got = ::recv(fd, &reply, 1, 0) == 1;
      ::close(fd);
      return got;
    });
    EXPECT_FALSE(acknowledged) << c.what;
  }
  // Refused messages deliver no links and raise no window.
  EXPECT_TRUE(received_.empty());
  EXPECT_EQ(raises_, 0);
  // The instance still serves well-formed messages.
  EXPECT_TRUE(second_instance({"after"}));
  EXPECT_EQ(raises_, 1);
}

TEST_F(SingleInstanceTest, EveryDescriptorIsCloseOnExec) {
  auto primary = listen();
  ASSERT_TRUE(primary);
  const int fd = connect_to(path_);  // left pending, so its accepted end exists
  // One loop turn lets the instance accept the pending connection.
  QCoreApplication::processEvents();
  // Each open descriptor whose link target starts with "socket:" is a socket, the accepted end
  // among them, and each must carry FD_CLOEXEC.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (error || target.rfind("socket:", 0) != 0) continue;
    const int number = std::stoi(entry.path().filename().string());
    EXPECT_TRUE(::fcntl(number, F_GETFD) & FD_CLOEXEC) << number;
  }
  ::close(fd);
}

TEST(InstanceSocketPath, RuntimeDirectoryPrivateFallbackAndOneNamePerProfile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const fs::path root = dir.path().toStdString();
  fs::create_directories(root / "profile");
  fs::create_directory_symlink(root / "profile", root / "alias");
  const unsigned uid = ::getuid();

  // With an absolute runtime directory, the socket goes directly into it with a .sock ending. The
  // alias links to the same profile and yields the same path, while a different profile yields a
  // different one.
  auto in_runtime = instance_socket_path(root / "profile", (root / "run").string(), root, uid);
  ASSERT_TRUE(in_runtime);
  EXPECT_EQ(in_runtime->parent_path(), root / "run");
  EXPECT_EQ(in_runtime->extension(), ".sock");
  EXPECT_EQ(instance_socket_path(root / "alias", (root / "run").string(), root, uid), in_runtime);
  EXPECT_NE(instance_socket_path(root / "other", (root / "run").string(), root, uid), in_runtime);

  // Without a usable runtime directory: a private one under the temp root.
  for (const std::optional<std::string>& runtime :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("relative")}) {
    // An absent, empty or relative runtime value falls back to tovanel-<uid> under the temporary
    // root. That directory is created with mode 0700, and the socket keeps the same file name.
    auto fallback = instance_socket_path(root / "profile", runtime, root, uid);
    ASSERT_TRUE(fallback) << fallback.error();
    const fs::path private_dir = root / ("tovanel-" + std::to_string(uid));
    EXPECT_EQ(fallback->parent_path(), private_dir);
    EXPECT_EQ(fallback->filename(), in_runtime->filename());
    struct stat info {};
    ASSERT_EQ(::lstat(private_dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }

  // A fallback directory others may enter, or a link in its place, is refused.
  const fs::path shared = root / "shared";
  fs::create_directory(shared);
  ::chmod((shared / "").c_str(), 0700);
  // The parent directory is private, so only the 0755 mode of the tovanel-<uid> directory causes
  // this fallback to be refused.
  fs::create_directory(shared / ("tovanel-" + std::to_string(uid)));
  ::chmod((shared / ("tovanel-" + std::to_string(uid))).c_str(), 0755);
  EXPECT_FALSE(instance_socket_path(root / "profile", std::nullopt, shared, uid));
  const fs::path linked = root / "linked";
  fs::create_directory(linked);
  // A symbolic link standing in place of the private directory is refused.
  fs::create_directory_symlink(root / "run-elsewhere", linked / ("tovanel-" + std::to_string(uid)));
  EXPECT_FALSE(instance_socket_path(root / "profile", std::nullopt, linked, uid));

  // A runtime directory of 121 characters is expected to be refused.
  EXPECT_FALSE(instance_socket_path(root / "profile", "/" + std::string(120, 'd'), root, uid));
}

}  // namespace
}  // namespace tovanel::desktop
