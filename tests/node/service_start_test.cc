/*
 * Tests service_start: ensure, which probes the profile's socket and then uses an answering
 * service, replaces it, or launches the installed executable, returning its outcome along with any
 * child it launched. It also tests read_ready, which parses the readiness line, and the placement
 * of the log and lock files beside the profile. The Ensure fixture installs fake build A as the
 * expected executable, so a fake started from build B stands for a service of another build. Tests
 * count real starts through launches(), the pids each fake recorded for the profile.
 */
#include "node/service_start.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "node/build_id.h"
#include "node/ipc/socket.h"
#include "node/ipc/transport.h"
#include "node/service_process.h"
#include "service_fixture.h"

namespace tovanel::node::service_start {
namespace {

using testing_support::kFakeBuildA;
using testing_support::kFakeBuildB;
using testing_support::ServiceFixture;
namespace fs = std::filesystem;

// Returns the file's whole content as one string, so the service log can be compared exactly.
std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Ensure : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    // Runs after the base SetUp because root_ is only set there.
    installed_ = install(kFakeBuildA, root_ / "bin" / "tovanel-service");
  }

  // ensure's outcome with the launched child on success (the failure cases
  // that launched one are checked against service_start::ensure itself).
  ipc::Result<std::optional<LaunchedService>> ensure() {
    // Folds the two-part result into one: an error drops any launched child, so tests that need
    // that child call service_start::ensure directly. A success yields the child, or nothing when
    // an existing service was used.
    auto ensured = service_start::ensure(profile_, installed_);
    if (!ensured.outcome) return tl::unexpected(ensured.outcome.error());
    return std::move(ensured.launched);
  }

  // A failed probe is recorded as a non-fatal expectation and reported as Absent, so the test can
  // go on comparing states.
  ProbeState probe() {
    auto p = endpoint(profile_, installed_);
    EXPECT_TRUE(p.has_value()) << p.error().message();
    return p ? p->state : ProbeState::Absent;
  }

  // Binds the profile's socket path without listening, so the file exists but nothing accepts on
  // it. A bound Unix socket's file outlives the socket, leaving the same state a dead service
  // would.
  void leave_stale_socket() {
    auto socket = ipc::open_stream_socket(ipc::Blocking::Blocking);
    auto address = ipc::socket_address(ipc::endpoint_path(profile_));
    ASSERT_EQ(::bind(socket->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)),
              0);
  }

  fs::path installed_;
};

TEST_F(Ensure, UsesAGoodRunningServiceAsItIs) {
  pid_t running = start_fake(installed_);
  auto result = ensure();
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_FALSE(result->has_value());
  // Only the fake started here is recorded, and no launch lock exists, so ensure attempted no
  // launch.
  EXPECT_EQ(launches(), std::vector<pid_t>{running});
  EXPECT_FALSE(fs::exists(launch_lock_path(fs::canonical(profile_))));

  // With no installed executable to compare, the protocol check decides.
  auto without_install = service_start::ensure(profile_, root_ / "none" / "tovanel-service");
  // A missing installed path does not matter while a service answers.
  ASSERT_TRUE(without_install.outcome.has_value()) << without_install.outcome.error().message();
  EXPECT_FALSE(without_install.launched.has_value());
}

TEST_F(Ensure, LaunchesOverAStaleSocket) {
  leave_stale_socket();
  EXPECT_EQ(probe(), ProbeState::Absent);
  auto result = ensure();
  ASSERT_TRUE(result.has_value()) << result.error().message();
  ASSERT_TRUE(result->has_value());
  // The launched child is the only recorded start, so the leftover socket file was not taken for a
  // service.
  EXPECT_EQ(launches(), std::vector<pid_t>{(*result)->pid()});
  EXPECT_EQ(probe(), ProbeState::Ready);
  EXPECT_TRUE(ipc::call(profile_, Status{}).has_value());
  // The service's standard error goes to the log beside the profile, and
  // the lock file stays beside it too.
  EXPECT_EQ(read_text(root_ / "p.service.log"), "fake service build a started\n");
  EXPECT_TRUE(fs::exists(root_ / "p.launch.lock"));
  EXPECT_TRUE(running((*result)->pid()));
}

TEST_F(Ensure, CreatesAMissingProfile) {
  // The profile name contains a dot. The log drops the last extension ("profile.service.log"),
  // while the lock keeps the full name ("profile.dir.launch.lock").
  profile_ = root_ / "new" / "profile.dir";
  auto result = ensure();
  ASSERT_TRUE(result.has_value()) << result.error().message();
  ASSERT_TRUE(result->has_value());
  EXPECT_TRUE(fs::is_directory(profile_));
  EXPECT_TRUE(fs::exists(root_ / "new" / "profile.service.log"));
  EXPECT_TRUE(fs::exists(root_ / "new" / "profile.dir.launch.lock"));
}

TEST_F(Ensure, NeedsAnInstalledExecutableWhenNothingAnswers) {
  const fs::path directory = root_ / "dir" / "tovanel-service";
  fs::create_directories(directory);
  // A missing path and a directory at that path both count as having no installed executable.
  for (const fs::path& executable : {root_ / "missing" / "tovanel-service", directory}) {
    SCOPED_TRACE(executable);
    auto result = service_start::ensure(profile_, executable);
    ASSERT_FALSE(result.outcome.has_value());
    EXPECT_EQ(result.outcome.error().message(), kInstallationIncomplete);
    EXPECT_FALSE(result.launched.has_value());
  }
}

TEST_F(Ensure, RefusesAnInstalledFileThatIsNotAnExecutable) {
  start_fake(installed_);
  fs::remove(installed_);  // a running executable cannot be written to
  // The fake still runs from the removed file. The shell script now at the installed path is what
  // ensure compares against, and it is refused instead of being treated as another build.
  std::ofstream(installed_) << "#!/bin/sh\nexec true\n";
  auto result = ensure();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), kNotNativeExecutable);
}

TEST_F(Ensure, ReplacesAServiceOfAnotherBuild) {
  pid_t old = start_fake(install(kFakeBuildB, root_ / "old" / "tovanel-service"));
  EXPECT_EQ(probe(), ProbeState::Replace);
  auto result = ensure();
  ASSERT_TRUE(result.has_value()) << result.error().message();
  ASSERT_TRUE(result->has_value());
  int status = 0;
  // The old fake is this process's child, so a WNOHANG wait that collects it proves it had exited
  // before ensure returned. The next line checks that it was stopped with SIGTERM.
  ASSERT_EQ(::waitpid(old, &status, WNOHANG), old);  // already gone when ensure returned
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(probe(), ProbeState::Ready);
}

TEST_F(Ensure, ReplacesAServiceWhoseFileWasUpgradedInPlace) {
  // The running service's file is replaced by a new build under the same
  // name, as an update does; the old process still runs the removed file.
  install(kFakeBuildB, installed_);
  pid_t old = start_fake(installed_);
  install(kFakeBuildA, root_ / "bin" / "tovanel-service.new");
  // The rename puts a new file under the same name while the old process keeps running the removed
  // one, so the two builds differ even though the path does not.
  fs::rename(root_ / "bin" / "tovanel-service.new", installed_);
  auto result = ensure();
  ASSERT_TRUE(result.has_value()) << result.error().message();
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ(::waitpid(old, nullptr, WNOHANG), old);
  EXPECT_EQ(probe(), ProbeState::Ready);
}

TEST_F(Ensure, GivesUpOnAnOldServiceThatDoesNotStop) {
  // With this setting the old fake stays alive through ensure's attempt to stop it, as the checks
  // below confirm.
  pid_t old = start_fake(install(kFakeBuildB, root_ / "old" / "tovanel-service"),
                         {"FAKE_SERVICE_TERM=ignore"});
  auto result = ensure();  // waits out the three-second limit
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), service_process::kOldServiceDidNotStop);
  EXPECT_TRUE(running(old));
  // The old fake is the only recorded start: nothing is launched after a stop that failed.
  EXPECT_EQ(launches().size(), 1u);
}

TEST_F(Ensure, LeavesAForeignProcessRunning) {
  // Installed under another name, the fake fails the service-name check; ensure must neither stop
  // it nor launch beside it.
  pid_t other = start_fake(install(kFakeBuildB, root_ / "other" / "other-daemon"));
  auto result = ensure();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), service_process::kNotSeparateService);
  EXPECT_TRUE(running(other));
  EXPECT_EQ(launches().size(), 1u);
}

TEST_F(Ensure, ReportsAServiceThatDoesNotBecomeReady) {
  struct Case {
    const char* mode;
    const char* cause;
  } cases[] = {
      {"false", "invalid local service readiness result"},
      {"exit", "service exited before readiness"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // set_env changes this process's environment, and the test relies on it reaching the fake that
    // ensure launches.
    set_env("FAKE_SERVICE_READY", c.mode);
    auto result = service_start::ensure(profile_, installed_);
    ASSERT_FALSE(result.outcome.has_value());
    EXPECT_EQ(result.outcome.error().message(),
              std::string("Tovanel could not start: ") + c.cause +
                  ". Reopen the app to retry; your local data is retained.");
    // The failed child comes back to the caller, who can collect it instead
    // of leaving a zombie behind.
    ASSERT_TRUE(result.launched.has_value());
    ::kill(result.launched->pid(), SIGKILL);
    auto status = result.launched->wait();
    EXPECT_TRUE(status.has_value()) << status.error().message();
    // Kills and collects every recorded fake and clears the launch record, so the next case starts
    // from nothing.
    stop_all();
  }
}

TEST_F(Ensure, LaunchesOnceForConcurrentCallers) {
  // With no profile, both callers must create it. The 200 ms readiness delay keeps the first
  // launch unfinished while the second caller arrives.
  fs::remove_all(profile_);  // an empty profile: nothing there yet
  set_env("FAKE_SERVICE_READY_DELAY_MS", "200");
  std::optional<ipc::Result<std::optional<LaunchedService>>> results[2];
  std::thread other([&] { results[1].emplace(ensure()); });
  results[0].emplace(ensure());
  other.join();
  int launched = 0;
  for (auto& r : results) {
    if (!r->has_value()) {
      // The caller that did not launch either reports kAlreadyStarting or succeeds with no child,
      // using the service the other caller started.
      EXPECT_EQ(r->error().message(), kAlreadyStarting);
    } else if (r->value().has_value()) {
      ++launched;
    }
  }
  // Exactly one caller holds a launched child, and exactly one fake was recorded.
  EXPECT_EQ(launched, 1);
  EXPECT_EQ(launches().size(), 1u);
  EXPECT_EQ(probe(), ProbeState::Ready);
}

TEST_F(Ensure, ChecksTheTestingProfileFirst) {
  std::ofstream(profile_ / "testing-namespace") << "00112233445566778899aabbccddeeff";
  ::unsetenv("TOVANEL_TESTING_CREDENTIALS");
  auto result = ensure();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "this testing profile requires TOVANEL_TESTING_CREDENTIALS");
  // The credential check comes before any launch.
  EXPECT_TRUE(launches().empty());
}

TEST_F(Ensure, IdentifiesThePeerByItsProcess) {
  pid_t pid = start_fake(installed_);
  auto socket = ipc::open_stream_socket(ipc::Blocking::Blocking);
  auto address = ipc::socket_address(ipc::endpoint_path(profile_));
  ASSERT_TRUE(ipc::connect_socket(socket->get(), *address).has_value());
  // capture reads the connected peer's process, from which its pid, executable and name are
  // derived.
  auto peer = service_process::Peer::capture(socket->get());
  ASSERT_TRUE(peer.has_value()) << peer.error().message();
  EXPECT_EQ(peer->pid(), pid);
  EXPECT_EQ(peer->executable(), installed_);
  EXPECT_EQ(peer->name(), service_process::ServiceName::Service);
  EXPECT_TRUE(peer->require_service().has_value());
  // matches compares the peer's executable with a given file: the installed copy of build A
  // matches, and build B does not.
  EXPECT_EQ(peer->matches(installed_), ipc::Result<bool>(true));
  EXPECT_EQ(peer->matches(kFakeBuildB), ipc::Result<bool>(false));
}

TEST_F(Ensure, StartsTheServiceBesideTheRunningProgram) {
  // No "tovanel-service" sits beside the test program: with nothing
  // answering the installation is incomplete, while an answering service is
  // judged by its protocol alone.
  auto nothing = start_local_service(profile_);
  ASSERT_FALSE(nothing.has_value());
  // start_local_service reports its error directly rather than as an error object, so it is
  // compared without message().
  EXPECT_EQ(nothing.error(), kInstallationIncomplete);
  start_fake(installed_);
  auto answering = start_local_service(profile_);
  EXPECT_TRUE(answering.has_value()) << answering.error();
}

TEST(ReadReady, AcceptsOnlyTheReadinessLine) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    std::string output;
    bool close_after;
    std::chrono::milliseconds deadline;
    std::string error;  // empty: ready
  } cases[] = {
      {"ready", "{\"ready\":true}\n", false, 1000ms, ""},
      {"ready with more output", "{\"ready\":true}\nmore", false, 1000ms, ""},
      {"not ready", "{\"ready\":false}\n", false, 1000ms, "invalid local service readiness result"},
      {"exited", "{\"ready\"", true, 1000ms, "service exited before readiness"},
      {"silent past the deadline", "", false, 20ms, std::strerror(EAGAIN)},
      {"deadline already passed", "{\"ready\":true}\n", false, -1ms,
       "service readiness deadline expired"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    // A connected socket pair lets the test buffer the service's output before read_ready runs,
    // since these outputs are small.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ipc::UniqueFd launcher(fds[0]);
    ipc::UniqueFd service(fds[1]);
    ASSERT_EQ(::send(service.get(), c.output.data(), c.output.size(), 0),
              static_cast<ssize_t>(c.output.size()));
    // Closing the service end makes the reader see end of file after a partial line.
    if (c.close_after) service.reset();
    // Deadlines are absolute. With a 20 ms deadline and nothing sent, the error is EAGAIN's text.
    // With one 1 ms in the past, reading fails even though the ready line is waiting.
    auto ready = read_ready(launcher.get(), Clock::now() + c.deadline);
    if (c.error.empty()) {
      EXPECT_TRUE(ready.has_value()) << ready.error().message();
    } else {
      ASSERT_FALSE(ready.has_value());
      EXPECT_EQ(ready.error().message(), c.error);
    }
  }
}

TEST(ServiceFiles, SitBesideTheProfile) {
  struct Case {
    const char* profile;
    const char* log;
  } cases[] = {
      {"/u/app.tovanel.halvenreach", "/u/app.tovanel.service.log"},
      {"/u/p", "/u/p.service.log"},
      {"/u/p/", "/u/p.service.log"},
      {"/u/.hidden", "/u/.hidden.service.log"},
      {"rel/p.d", "rel/p.service.log"},
      {"/u/p/..", "/resolved.service.log"},
      {".", "/resolved.service.log"},
  };
  for (const Case& c : cases) {
    // The profile's last component loses its final extension and any trailing slash ("/u/p/" gives
    // "/u/p.service.log"). Profiles ending in ".." or "." take their name from the second argument
    // instead.
    EXPECT_EQ(service_log_path(c.profile, "/resolved"), fs::path(c.log)) << c.profile;
  }
  // The lock name keeps the profile's full last component and appends ".launch.lock".
  EXPECT_EQ(launch_lock_path("/u/p"), fs::path("/u/p.launch.lock"));
}

}  // namespace
}  // namespace tovanel::node::service_start
