// A private profile with the scripted service installed beside it, the
// request worker started against it, and every service process killed and
// collected when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "desktop/workers/start_worker.h"
#include "node/ipc/transport.h"
#include "node/service_start.h"

namespace tovanel::desktop::testing_support {

namespace fs = std::filesystem;

inline const fs::path kScriptService = TOVANEL_SCRIPT_SERVICE;

// Only a guard against a hang: a broken test fails instead of blocking the
// suite. No assertion depends on how long anything takes.
inline constexpr std::chrono::seconds kPatience{30};

class ServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/tvw-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    profile_ = root_ / "p";
    fs::create_directories(profile_ / "script");
    // The services started here inherit it: the shared network of a test
    // stays in the test's own directory.
    ::setenv("TOVANEL_NETWORK", (root_ / "network").c_str(), 1);
    executable_ = root_ / "bin" / "tovanel-service";
    fs::create_directories(executable_.parent_path());
    fs::copy_file(service_source(), executable_);
    fs::permissions(executable_, fs::perms(0755));
  }

  void TearDown() override {
    kill_services();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The service program the test installs.
  virtual fs::path service_source() const { return kScriptService; }

  // Ensures the service as the desktop does, from our installed copy, and
  // remembers every process it launched.
  ServiceStarter starter() const {
    return [executable = executable_,
            started = started_](const fs::path& profile) -> tl::expected<void, std::string> {
      auto ensured = node::service_start::ensure(profile, executable);
      if (ensured.launched) {
        std::lock_guard lock(started->mutex);
        started->pids.push_back(ensured.launched->pid());
      }
      if (!ensured.outcome) return tl::unexpected(ensured.outcome.error().message());
      return {};
    };
  }

  void script(const std::string& name, const std::string& reply) {
    std::ofstream(profile_ / "script" / name, std::ios::trunc) << reply;
  }
  void unscript(const std::string& name) { fs::remove(profile_ / "script" / name); }

  // Requests the service received so far, in order.
  std::vector<std::string> requests() const {
    std::vector<std::string> lines;
    std::ifstream in(profile_ / "requests.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The ops of those requests, each with its session when it has one.
  std::vector<std::string> ops() const {
    std::vector<std::string> out;
    for (const std::string& line : requests()) {
      auto doc = json::Document::parse(line);
      if (!doc) continue;
      std::string op(doc->root().find("op")->string());
      if (const auto* s = doc->root().find("session"); s != nullptr && s->is_string()) {
        op += " " + std::string(s->string());
      }
      out.push_back(op);
    }
    return out;
  }
  // Change waits the service holds open or held open so far.
  std::size_t held_waits() const {
    std::size_t n = 0;
    std::ifstream in(profile_ / "waits.log");
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
  std::size_t count(const std::string& op) const {
    std::size_t n = 0;
    for (const auto& o : ops()) n += o == op;
    return n;
  }

  // Waits (sleeping briefly) until `condition` holds; false after kPatience.
  static bool eventually(const std::function<bool()>& condition) {
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Names of this process's threads.
  static std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      if (std::getline(comm, name)) names.push_back(name);
    }
    return names;
  }

  // Every service process started for the profile so far.
  std::vector<pid_t> launches() const {
    std::set<pid_t> pids;
    std::ifstream in(profile_ / "script-launches");
    for (pid_t pid; in >> pid;) pids.insert(pid);
    std::lock_guard lock(started_->mutex);
    pids.insert(started_->pids.begin(), started_->pids.end());
    return {pids.begin(), pids.end()};
  }

  void kill_services() {
    for (pid_t pid : launches()) {
      if (reaped_.contains(pid)) continue;
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      reaped_.insert(pid);
    }
  }

  // A change in the service's store, made behind the worker's back.
  void change() {
    auto done = node::ipc::call(profile_, node::Sync{});
    ASSERT_TRUE(done.has_value()) << done.error().message();
  }

  struct Started {
    std::mutex mutex;
    std::vector<pid_t> pids;
  };

  fs::path root_;
  fs::path profile_;
  fs::path executable_;
  std::set<pid_t> reaped_;
  std::shared_ptr<Started> started_ = std::make_shared<Started>();
};

// The UI's side of a running worker.
class WorkerTest : public ServiceTest {
 protected:
  void TearDown() override {
    stop_worker();
    ServiceTest::TearDown();
  }

  void start_worker_now() {
    auto started = start_worker(WorkerConfig{profile_, starter()});
    ASSERT_TRUE(started.has_value()) << started.error();
    worker_.emplace(std::move(*started));
  }

  // Ends the worker the way the UI does (dropping its sender), drains what
  // is left and joins; every credit must be back by then.
  void stop_worker() {
    if (!worker_) return;
    auto state = worker_->ends.sender.state();
    {
      // Dropping the last handle closes the queue.
      worker_queue::RequestSender last = std::move(worker_->ends.sender);
    }
    // Keep taking responses until the worker has ended.
    while (auto r = next_response()) {
    }
    worker_->thread.join();
    worker_.reset();
    EXPECT_EQ(state->queued.load(), 0u);
    EXPECT_EQ(state->queued_bytes.load(), 0u);
  }

  worker_queue::RequestSender& sender() { return worker_->ends.sender; }

  // The next response, taken the way the UI loop does: wait for the wake
  // descriptor, clear it, take. None once the worker ended.
  std::optional<WorkerResponse> next_response() {
    auto& responses = worker_->ends.responses;
    for (;;) {
      if (auto r = responses.try_recv()) return r;
      if (responses.closed()) return responses.try_recv();
      pollfd p{responses.wake_descriptor(), POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(kPatience.count() * 1000));
      if (ready == 0) {
        ADD_FAILURE() << "no response";
        return std::nullopt;
      }
      responses.clear_wake();
    }
  }

  // Takes responses until one satisfies `wanted`; the others are kept in
  // `skipped_`.
  WorkerResponse await(const std::function<bool(const WorkerResponse&)>& wanted) {
    for (;;) {
      auto r = next_response();
      if (!r) {
        ADD_FAILURE() << "the worker ended first";
        return WorkerResponse(error_result("ended"));
      }
      if (wanted(*r)) return std::move(*r);
      skipped_.push_back(std::move(*r));
    }
  }

  // A response whose reply is {"op": op} (the service's default) or whose
  // session is `session`.
  static std::function<bool(const WorkerResponse&)> op_reply(std::string op) {
    return [op](const WorkerResponse& r) {
      if (!r.result) return false;
      const auto* v = r.result->root().find("op");
      return v != nullptr && v->string() == op;
    };
  }

  // Waits for the first refresh (the watch's first notice) to be answered.
  void await_first_refresh() { (void)await(op_reply("status")); }

  std::optional<StartedWorker> worker_;
  std::vector<WorkerResponse> skipped_;
};

}  // namespace tovanel::desktop::testing_support
