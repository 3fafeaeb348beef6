// What a caller that makes many calls remembers between them (build ids by
// file identity, the service it made sure of) and that nothing remembered
// hides a change: another build installed, the service replaced or gone, or
// another account's process on the socket.
#include "node/known_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "node/build_id_cache.h"
#include "node/ipc/transport.h"
#include "node/service_start.h"
#include "service_fixture.h"

namespace tovanel::node {
namespace {

using testing_support::ForeignListener;
using testing_support::kFakeBuildA;
using testing_support::kFakeBuildB;
using testing_support::ServiceFixture;
namespace fs = std::filesystem;

BuildId build_id_of(const fs::path& path) {
  ipc::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  auto id = read_build_id(fd.get());
  EXPECT_TRUE(id.has_value()) << path;
  return *id;
}

// Waits for the clock tick after the file's last change, so that its
// identity is one the cache may keep.
void let_settle(const fs::path& path) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  while (!FileIdentity::of(st).settled_before(file_clock_now())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Writes `from`'s bytes over `to` in place: same inode, new content.
void overwrite(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

class BuildIds : public ServiceFixture {};

TEST_F(BuildIds, ReadsEachVersionOfAFileOnce) {
  const fs::path file = install(kFakeBuildA, root_ / "bin" / "tovanel-service");
  const BuildId a = build_id_of(kFakeBuildA);
  const BuildId b = build_id_of(kFakeBuildB);
  ASSERT_FALSE(a == b);

  struct Case {
    const char* change;
    std::function<void()> apply;
  };
  const timespec old_times[2] = {{1'000'000, 0}, {1'000'000, 0}};
  const Case cases[] = {
      {"replaced by rename",
       [&] {
         install(kFakeBuildB, root_ / "bin" / "next");
         fs::rename(root_ / "bin" / "next", file);
       }},
      {"rewritten in place", [&] { overwrite(kFakeBuildB, file); }},
      // Only the change time, which no one but the kernel sets, still moves.
      {"rewritten in place, times set back",
       [&] {
         struct stat st {};
         ASSERT_EQ(::stat(file.c_str(), &st), 0);
         const timespec times[2] = {st.st_atim, st.st_mtim};
         overwrite(kFakeBuildB, file);
         ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
       }},
      {"same bytes, touched",
       [&] {
         overwrite(kFakeBuildB, file);
         let_settle(file);
         ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old_times, 0), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    overwrite(kFakeBuildA, file);
    let_settle(file);
    BuildIdCache cache;
    EXPECT_EQ(cache.read(file), ipc::Result<BuildId>(a));
    EXPECT_EQ(cache.read(file), ipc::Result<BuildId>(a));
    EXPECT_EQ(cache.reads(), 1u) << "the second look finds the file by its identity";
    c.apply();
    EXPECT_EQ(cache.read(file), ipc::Result<BuildId>(b));
    EXPECT_EQ(cache.reads(), 2u);
  }
}

TEST_F(BuildIds, ReadsAFileWhoseTimesHaveNotSettledEveryTime) {
  const fs::path file = install(kFakeBuildA, root_ / "bin" / "tovanel-service");
  // A change time cannot be set; a modification time in the future stands
  // for a file changed in the tick it is read in.
  const timespec later{file_clock_now().tv_sec + 3600, 0};
  const timespec times[2] = {later, later};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  BuildIdCache cache;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(cache.read(file), ipc::Result<BuildId>(build_id_of(kFakeBuildA)));
  EXPECT_EQ(cache.reads(), 3u);
}

TEST_F(BuildIds, ReportsWhatTheReaderReports) {
  BuildIdCache cache;
  auto missing = cache.read(root_ / "none");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().os_code(), ENOENT);
  std::ofstream(root_ / "text") << "not an executable";
  auto text = cache.read(root_ / "text");
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().message(), kNotNativeExecutable);
}

class Known : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    installed_ = install(kFakeBuildA, root_ / "bin" / "tovanel-service");
    let_settle(installed_);
  }

  // Runs ensure as a caller that remembers does; the outcome's message or
  // "" on success.
  std::string ensure_and_remember() {
    auto ensured = service_start::ensure(profile_, installed_);
    if (!ensured.outcome) return ensured.outcome.error().message();
    EXPECT_TRUE(ensured.ready.has_value());
    if (ensured.ready) known_.remember(profile_, installed_, std::move(*ensured.ready));
    return "";
  }

  // The pid behind a connection from known_.connect(), -1 when it gave none.
  pid_t connect_known() {
    auto socket = known_.connect(profile_, installed_);
    if (!socket) return -1;
    ucred peer{};
    socklen_t length = sizeof(peer);
    EXPECT_EQ(::getsockopt(socket->get(), SOL_SOCKET, SO_PEERCRED, &peer, &length), 0);
    // The connection carries a request like any other.
    auto reply = ipc::call_stream(socket->get(), Status{});
    EXPECT_TRUE(reply.has_value()) << reply.error().message();
    return peer.pid;
  }

  fs::path installed_;
  KnownService known_;
};

TEST_F(Known, ConnectsToTheRememberedServiceWithoutReadingAnythingAgain) {
  EXPECT_EQ(connect_known(), -1) << "nothing remembered yet";
  const pid_t running = start_fake(installed_, {"FAKE_SERVICE_RECORD=1"});
  ASSERT_EQ(ensure_and_remember(), "");
  const std::size_t reads = known_.build_ids().reads();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(connect_known(), running);
  EXPECT_EQ(known_.build_ids().reads(), reads);
  std::ifstream requests(profile_ / "fake-requests");
  std::string pid;
  std::string op;
  int handshakes = 0;
  while (requests >> pid >> op) handshakes += op == "local-protocol";
  EXPECT_EQ(handshakes, 1) << "only ensure's probe shook hands";

  // Another profile, or another installed path, is not the one remembered.
  EXPECT_FALSE(known_.connect(root_ / "other", installed_).has_value());
  EXPECT_FALSE(known_.remembers());
}

// Each change below happens after calls went to the remembered service: the
// connection is refused to the cache, and ensure then does what it does on a
// first call.
TEST_F(Known, GivesNothingOnceTheServiceIsNotTheRememberedOne) {
  struct Case {
    const char* change;
    std::function<void(pid_t running)> apply;
    std::string ensured;  // ensure's failure afterwards, "" when it succeeds
  };
  const Case cases[] = {
      {"another service took the socket", [&](pid_t) { start_fake(installed_); }, ""},
      {"the service is gone, its socket file left behind",
       [&](pid_t running) {
         ::kill(running, SIGKILL);
         ::waitpid(running, nullptr, 0);
       },
       ""},
      {"another build installed by rename",
       [&](pid_t) {
         install(kFakeBuildB, root_ / "bin" / "next");
         fs::rename(root_ / "bin" / "next", installed_);
       },
       ""},
      {"another build written over the installed file",
       [&](pid_t) { overwrite(kFakeBuildB, installed_); }, ""},
      {"another account's process on the socket", nullptr,
       "local endpoint belongs to a different OS account"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // The service runs a copy of the installed file, which is therefore free
    // to be written over (a running executable cannot be).
    install(kFakeBuildA, installed_);
    let_settle(installed_);
    const pid_t running = start_fake(install(kFakeBuildA, root_ / "run" / "tovanel-service"));
    ASSERT_EQ(ensure_and_remember(), "");
    ASSERT_EQ(connect_known(), running);

    std::optional<ForeignListener> foreign;
    if (c.apply) {
      c.apply(running);
    } else {
      if (::geteuid() != 0) {
        stop_all();
        continue;  // needs root to run a peer under another user id
      }
      foreign.emplace(profile_);
      ASSERT_TRUE(foreign->listening());
    }
    EXPECT_EQ(connect_known(), -1);
    EXPECT_FALSE(known_.remembers());
    EXPECT_EQ(ensure_and_remember(), c.ensured);
    if (c.ensured.empty()) {
      const pid_t now = connect_known();
      EXPECT_NE(now, -1);
      EXPECT_NE(now, running);
    }
    foreign.reset();
    known_.forget();
    stop_all();
  }
}

}  // namespace
}  // namespace tovanel::node
