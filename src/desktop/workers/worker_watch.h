// The change watch: a thread ("tovanel-local-watch", 512 KiB stack) that
// holds one change wait open at a time and posts what it ended with into the
// request queue as a change notice, then waits for the request worker's next
// command before it waits again. A burst of changes therefore gives at most
// one notice per refresh.
//
// Owned by the request worker; `command` is called from that thread only.
// Dropping the Watch stops the thread promptly and waits for it: a wait that
// is blocked is shut down, a wait about to start is abandoned, and nothing is
// posted once stopping began.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "desktop/workers/change_watch.h"
#include "desktop/workers/channel.h"
#include "desktop/workers/message.h"
#include "desktop/workers/worker_thread.h"

namespace tovanel::desktop::worker_watch {

inline constexpr std::size_t kWatchStack = 512 * 1024;
inline constexpr std::string_view kThreadName = "tovanel-local-watch";

inline constexpr std::string_view kObserverStopped = "local observer stopped";
inline constexpr std::string_view kPendingWork = "local observer already has pending work";

// `text` cut to at most `limit` bytes without splitting a UTF-8 sequence.
[[nodiscard]] std::string cut_on_character(std::string text, std::size_t limit);

class Watch final : public ChangeWatch {
 public:
  // Starts the thread and gives it its first command (wait from now on).
  // Fails with the system's message when the thread cannot be created.
  [[nodiscard]] static tl::expected<Watch, std::string> start(const std::filesystem::path& profile,
                                                              Sender<worker_queue::Message> queue);

  ~Watch() override;
  Watch(Watch&&) noexcept = default;
  Watch& operator=(Watch&&) noexcept = delete;
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Places the next command without waiting. Refused with kObserverStopped
  // once the command slot was closed, or kPendingWork when the slot is still
  // full or the thread has ended.
  [[nodiscard]] tl::expected<void, std::string_view> command(Command next) override;

  // State shared with the thread (defined in the .cc).
  struct Shared;

 private:
  Watch(Sender<Command> commands, std::shared_ptr<Shared> shared, WorkerThread thread);
  void stop();

  Sender<Command> commands_;
  std::shared_ptr<Shared> shared_;
  WorkerThread thread_;
};

// Watch::start as the request worker takes it (a WatchStarter).
[[nodiscard]] tl::expected<std::unique_ptr<ChangeWatch>, std::string> start_watch(
    const std::filesystem::path& profile, Sender<worker_queue::Message> queue);

}  // namespace tovanel::desktop::worker_watch
