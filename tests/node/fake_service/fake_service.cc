// A stand-in for tovanel-service in tests and benchmarks: it meets the local
// service contract (socket in the profile, readiness line, one request and
// one reply per connection, change waits held until something changes) and
// misbehaves in one chosen way when told to by the environment:
//
//   FAKE_SERVICE_PROTOCOL  ok | v2 | extra | long | silent   ("local-protocol")
//   FAKE_SERVICE_READY     ok | false | exit                 (readiness line)
//   FAKE_SERVICE_READY_DELAY_MS  pause before listening and reporting ready
//   FAKE_SERVICE_TERM      ignore                            (SIGTERM)
//   FAKE_SERVICE_REPLY     echo | denied | error7 | empty | oversize | max
//   FAKE_SERVICE_WAIT      normal | padded | closed | oversize ("wait-changes";
//                          padded: the token filled with spaces to 256 bytes)
//   FAKE_SERVICE_LIFETIME_S  seconds before it ends by itself (default 60),
//                          so that no fake outlives a test run that crashed
//   FAKE_SERVICE_RECORD    1: append each request's operation to
//                          "fake-requests" in the profile (with this
//                          process's id), so that tests can tell which
//                          exchanges a client made
//
// Every start appends the process id to "fake-launches" in the profile, so
// that tests can count launches and collect every process. Ordinary requests
// are served one at a time on the accepting thread; a "sync" request counts
// as a change and releases the change waits held on their own threads.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "json/document.h"
#include "node/ipc/frame.h"
#include "tests/support/frame_io.h"

#ifndef FAKE_SERVICE_BUILD
#define FAKE_SERVICE_BUILD "a"
#endif

namespace {

using tovanel::node::ipc::kMaxFrame;
constexpr const char* kGeneration = "00112233445566778899aabbccddeeff";

std::string setting(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string(fallback);
}

using tovanel::frame_io::frame_prefix;
using tovanel::frame_io::recv_frame;
using tovanel::frame_io::send_all;
using tovanel::frame_io::send_frame;

// The store's history as far as the fake has one: a sequence that "sync"
// advances.
struct Changes {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t sequence = 1;
};
Changes changes;

std::string token(std::uint64_t sequence) {
  return std::string("{\"generation\":\"") + kGeneration +
         "\",\"sequence\":" + std::to_string(sequence) + "}";
}

void serve_wait(int fd, std::optional<std::uint64_t> after, std::string mode) {
  if (mode == "closed") {
    send_frame(fd, R"({"error":"closed"})");
  } else if (mode == "oversize") {
    send_all(fd, frame_prefix(257) + std::string(257, ' '));
  } else {
    std::unique_lock lock(changes.mutex);
    changes.changed.wait(lock, [&] { return !after || changes.sequence > *after; });
    std::uint64_t now = changes.sequence;
    lock.unlock();
    std::string reply = token(now);
    if (mode == "padded") reply.resize(256, ' ');
    send_frame(fd, reply);
  }
  ::close(fd);
}

std::string reply_for(std::string_view op, std::size_t received) {
  return "{\"op\":\"" + std::string(op) + "\",\"received\":" + std::to_string(received) + "}";
}

// "fake-requests" in the profile when requests are recorded, else empty.
std::string request_record;

void record(std::string_view op) {
  if (request_record.empty()) return;
  int log = ::open(request_record.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (log < 0) return;
  const std::string line = std::to_string(::getpid()) + " " + std::string(op) + "\n";
  (void)!::write(log, line.data(), line.size());
  ::close(log);
}

// Serves one connection; returns false when the connection must stay open
// unanswered.
bool serve(int fd, std::vector<int>& silent) {
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  auto request = recv_frame(fd);
  if (!request) return true;
  auto doc = tovanel::json::Document::parse(*request);
  std::string op;
  std::optional<std::uint64_t> after;
  if (doc && doc->root().is_object()) {
    if (const auto* v = doc->root().find("op")) op = std::string(v->string());
    if (const auto* a = doc->root().find("after"); a != nullptr && a->is_object()) {
      if (const auto* s = a->find("sequence")) after = s->to_u64();
    }
  }
  record(op);

  if (op == "local-protocol") {
    const std::string mode = setting("FAKE_SERVICE_PROTOCOL", "ok");
    if (mode == "silent") {
      silent.push_back(fd);
      return false;
    }
    if (mode == "v2") {
      send_frame(fd, R"({"protocol":2})");
    } else if (mode == "extra") {
      send_frame(fd, R"({"protocol":1,"x":0})");
    } else if (mode == "long") {
      send_all(fd, frame_prefix(513) + R"({"protocol":1})" + std::string(513 - 14, ' '));
    } else {
      send_frame(fd, R"({"protocol":1})");
    }
    return true;
  }
  if (op == "wait-changes") {
    std::thread(serve_wait, fd, after, setting("FAKE_SERVICE_WAIT", "normal")).detach();
    return false;
  }
  if (op == "sync") {
    {
      std::lock_guard lock(changes.mutex);
      ++changes.sequence;
    }
    changes.changed.notify_all();
  }

  const std::string mode = setting("FAKE_SERVICE_REPLY", "echo");
  if (mode == "denied") {
    send_frame(fd, R"({"error":"denied","detail":1})");
  } else if (mode == "error7") {
    send_frame(fd, R"({"error":7})");
  } else if (mode == "empty") {
    send_frame(fd, "");
  } else if (mode == "oversize") {
    send_all(fd, frame_prefix(kMaxFrame + 1));
  } else if (mode == "max") {
    send_frame(fd, "\"" + std::string(kMaxFrame - 2, 'm') + "\"");
  } else {
    send_frame(fd, reply_for(op, request->size()));
  }
  return true;
}

}  // namespace

int main() {
  const char* profile = std::getenv("TOVANEL_PROFILE");
  if (profile == nullptr) {
    std::fprintf(stderr, "fake service: TOVANEL_PROFILE is not set\n");
    return 2;
  }
  ::alarm(static_cast<unsigned>(std::atoi(setting("FAKE_SERVICE_LIFETIME_S", "60").c_str())));
  const std::string launches = std::string(profile) + "/fake-launches";
  int log = ::open(launches.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (log >= 0) {
    const std::string line = std::to_string(::getpid()) + "\n";
    (void)!::write(log, line.data(), line.size());
    ::close(log);
  }
  std::fprintf(stderr, "fake service build %s started\n", FAKE_SERVICE_BUILD);
  if (setting("FAKE_SERVICE_RECORD", "") == "1")
    request_record = std::string(profile) + "/fake-requests";

  const std::string ready = setting("FAKE_SERVICE_READY", "ok");
  // Failed starts end with _exit: no exit-time work (a sanitizer's leak
  // check among it) may keep the listening socket alive in another task.
  if (ready == "exit") ::_exit(3);
  if (setting("FAKE_SERVICE_TERM", "") == "ignore") ::signal(SIGTERM, SIG_IGN);

  const std::string path = std::string(profile) + "/service.sock";
  ::unlink(path.c_str());
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener, 128) != 0) {
    std::perror("fake service: listen");
    return 2;
  }
  if (int delay = std::atoi(setting("FAKE_SERVICE_READY_DELAY_MS", "0").c_str()); delay > 0) {
    ::usleep(static_cast<useconds_t>(delay) * 1000);
  }
  const std::string_view line = ready == "false" ? "{\"ready\":false}\n" : "{\"ready\":true}\n";
  if (!send_all(STDOUT_FILENO, line)) (void)!::write(STDOUT_FILENO, line.data(), line.size());
  // A service that reported a failed start goes away, as a real one would.
  if (ready == "false") ::_exit(4);

  std::vector<int> silent;
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (serve(fd, silent)) ::close(fd);
  }
}
