// A local service for the worker tests whose answers the test scripts
// through files in the profile, so that each test can make the service
// report running transfers, views, failures or no answer at all:
//
//   <profile>/script/<op>@<session>#<kind>, <op>@<session>, <op>
//       the reply to the first that exists (JSON, sent as it is), or the
//       word "hang": no reply, the connection is held until the client
//       closes it; or "hold": the reply {"op":"<op>"} once the next change
//       happened. Without a file the reply is {"op":"<op>"}.
//   <profile>/script/generation   the change generation (32 hex digits)
//   <profile>/requests.log        every request received, one per line
//                                 (change waits and protocol checks left out)
//   <profile>/waits.log           one line per change wait that is held
//                                 open (it carried a token with no change
//                                 after it yet)
//   <profile>/script-launches     the process id of every start
//
// A "sync" request counts as a change and releases the change waits, which
// otherwise answer at once only when they carry no token. Every connection
// is served on a thread of its own, so one held request blocks no other.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "json/document.h"
#include "tests/support/frame_io.h"

namespace {

constexpr const char* kDefaultGeneration = "00112233445566778899aabbccddeeff";

std::string profile;
std::mutex log_mutex;

struct Changes {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t sequence = 1;
};
Changes changes;

using tovanel::frame_io::recv_frame;
using tovanel::frame_io::send_all;
using tovanel::frame_io::send_frame;

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string generation() {
  auto text = read_file(profile + "/script/generation");
  if (!text) return kDefaultGeneration;
  while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
  return *text;
}

void serve_wait(int fd, std::optional<std::uint64_t> after) {
  std::unique_lock lock(changes.mutex);
  if (after && changes.sequence <= *after) {
    // Written under the change lock: a test that sees the line and then
    // makes a change releases this wait.
    std::lock_guard log(log_mutex);
    std::ofstream(profile + "/waits.log", std::ios::app) << *after << '\n';
  }
  changes.changed.wait(lock, [&] { return !after || changes.sequence > *after; });
  const std::uint64_t now = changes.sequence;
  lock.unlock();
  send_frame(fd,
             "{\"generation\":\"" + generation() + "\",\"sequence\":" + std::to_string(now) + "}");
}

// Holds the connection until the client goes away.
void hang(int fd) {
  char c;
  while (::recv(fd, &c, 1, 0) > 0) {
  }
}

void serve(int fd) {
  auto request = recv_frame(fd);
  if (!request) {
    ::close(fd);
    return;
  }
  auto doc = tovanel::json::Document::parse(*request);
  std::string op;
  std::string session;
  std::optional<std::uint64_t> kind;
  std::optional<std::uint64_t> after;
  if (doc && doc->root().is_object()) {
    const auto& root = doc->root();
    if (const auto* v = root.find("op")) op = std::string(v->string());
    if (const auto* v = root.find("session"); v != nullptr && v->is_string()) {
      session = std::string(v->string());
    }
    if (const auto* v = root.find("kind")) kind = v->to_u64();
    if (const auto* a = root.find("after"); a != nullptr && a->is_object()) {
      if (const auto* s = a->find("sequence")) after = s->to_u64();
    }
  }
  if (op == "local-protocol") {
    send_frame(fd, R"({"protocol":1})");
    ::close(fd);
    return;
  }
  if (op == "wait-changes") {
    serve_wait(fd, after);
    ::close(fd);
    return;
  }
  // Taken before the request shows in the log, so that a change the test
  // makes after seeing it there releases a held reply.
  std::uint64_t arrived = 0;
  {
    std::lock_guard lock(changes.mutex);
    arrived = changes.sequence;
  }
  {
    std::lock_guard lock(log_mutex);
    std::ofstream(profile + "/requests.log", std::ios::app) << *request << '\n';
  }
  if (op == "sync") {
    {
      std::lock_guard lock(changes.mutex);
      ++changes.sequence;
    }
    changes.changed.notify_all();
  }
  std::optional<std::string> reply;
  const std::string base = profile + "/script/" + op;
  if (!session.empty() && kind)
    reply = read_file(base + "@" + session + "#" + std::to_string(*kind));
  if (!reply && !session.empty()) reply = read_file(base + "@" + session);
  if (!reply) reply = read_file(base);
  if (reply && reply->rfind("hang", 0) == 0) {
    hang(fd);
  } else if (reply && reply->rfind("hold", 0) == 0) {
    std::unique_lock lock(changes.mutex);
    changes.changed.wait(lock, [&] { return changes.sequence > arrived; });
    lock.unlock();
    send_frame(fd, "{\"op\":\"" + op + "\"}");
  } else {
    send_frame(fd, reply ? *reply : "{\"op\":\"" + op + "\"}");
  }
  ::close(fd);
}

}  // namespace

int main() {
  const char* dir = std::getenv("TOVANEL_PROFILE");
  if (dir == nullptr) return 2;
  profile = dir;
  // No service of a crashed test run outlives it by long.
  ::alarm(120);
  { std::ofstream(profile + "/script-launches", std::ios::app) << ::getpid() << '\n'; }
  const std::string path = profile + "/service.sock";
  ::unlink(path.c_str());
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener, 128) != 0) {
    std::perror("script service: listen");
    return 2;
  }
  send_all(STDOUT_FILENO, "{\"ready\":true}\n");
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    std::thread(serve, fd).detach();
  }
}
