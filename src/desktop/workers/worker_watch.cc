#include "desktop/workers/worker_watch.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stop_token>
#include <variant>

#include "base/fatal.h"
#include "node/ipc/change_wait.h"
#include "node/ipc/unique_fd.h"

namespace tovanel::desktop::worker_watch {

namespace {

using worker_queue::ChangeNotice;
using worker_queue::Message;

}  // namespace

struct Watch::Shared {
  std::mutex mutex;
  bool stopping = false;
  // A duplicate of the wait's descriptor while one is open.
  node::ipc::UniqueFd connection;
  // Abandons a post that waits for room in the request queue.
  std::stop_source stop;
};

std::string cut_on_character(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  // Back off continuation bytes so that the cut lands before a lead byte.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

namespace {

// One wait: the new token, or the error text that ended it.
std::variant<node::ChangeToken, std::string> wait_once(const std::filesystem::path& profile,
                                                       const Command& after,
                                                       Watch::Shared& shared) {
  auto wait = node::ipc::ChangeWait::connect(profile, after);
  if (!wait) return wait.error().message();
  {
    std::lock_guard lock(shared.mutex);
    if (shared.stopping) return std::string(kObserverStopped);
    // Kept above the standard streams like every descriptor we hand around.
    const int copy = ::fcntl(wait->descriptor(), F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return std::string(std::strerror(errno));
    shared.connection = node::ipc::UniqueFd(copy);
  }
  auto token = std::move(*wait).receive();
  if (!token) return token.error().message();
  return *token;
}

void watch_loop(const std::filesystem::path& profile, Receiver<Command> commands,
                const std::shared_ptr<Watch::Shared>& shared, Sender<worker_queue::Message> queue) {
  for (;;) {
    std::optional<Command> command = commands.recv();
    if (!command) return;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->stopping) return;
    }
    auto outcome = wait_once(profile, *command, *shared);
    if (auto* error = std::get_if<std::string>(&outcome)) {
      *error = cut_on_character(std::move(*error), worker_queue::kMaxNoticeError);
    }
    {
      std::lock_guard lock(shared->mutex);
      shared->connection.reset();
      if (shared->stopping) return;
    }
    if (queue.send(Message(ChangeNotice{std::move(outcome)}), shared->stop.get_token()) !=
        SendStatus::Sent) {
      return;
    }
  }
}

}  // namespace

Watch::Watch(Sender<Command> commands, std::shared_ptr<Shared> shared, WorkerThread thread)
    : commands_(std::move(commands)), shared_(std::move(shared)), thread_(std::move(thread)) {}

tl::expected<Watch, std::string> Watch::start(const std::filesystem::path& profile,
                                              Sender<worker_queue::Message> queue) {
  auto [commands, slot] = make_channel<Command>(1);
  auto shared = std::make_shared<Shared>();
  auto thread = WorkerThread::start(
      kThreadName, kWatchStack,
      [profile, slot = std::move(slot), shared, queue = std::move(queue)]() mutable {
        watch_loop(profile, std::move(slot), shared, std::move(queue));
      });
  if (!thread) return tl::unexpected(thread.error());
  Watch watch(std::move(commands), std::move(shared), std::move(*thread));
  if (watch.commands_.try_send(Command{}) != SendStatus::Sent) {
    // A fresh slot always has room.
    base::fatal("new observer has one free command slot");
  }
  return watch;
}

tl::expected<void, std::string_view> Watch::command(Command next) {
  // The slot closes only when the Watch stops.
  if (!shared_) return tl::unexpected(kObserverStopped);
  // A thread that ended has dropped its end: the command cannot be placed.
  switch (commands_.try_send(std::move(next))) {
    case SendStatus::Sent:
      return {};
    case SendStatus::Closed:
    case SendStatus::Full:
    case SendStatus::Stopped:
      break;
  }
  return tl::unexpected(kPendingWork);
}

tl::expected<std::unique_ptr<ChangeWatch>, std::string> start_watch(
    const std::filesystem::path& profile, Sender<worker_queue::Message> queue) {
  auto watch = Watch::start(profile, std::move(queue));
  if (!watch) return tl::unexpected(std::move(watch.error()));
  return std::make_unique<Watch>(std::move(*watch));
}

Watch::~Watch() {
  stop();
}

void Watch::stop() {
  if (!shared_) return;
  // First: a notice that is not in the queue by now never will be.
  shared_->stop.request_stop();
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    if (shared_->connection.valid()) {
      // Ends the receive blocked on the original descriptor.
      ::shutdown(shared_->connection.get(), SHUT_RDWR);
      shared_->connection.reset();
    }
  }
  commands_.reset();
  thread_.join();
  shared_.reset();
}

}  // namespace tovanel::desktop::worker_watch
