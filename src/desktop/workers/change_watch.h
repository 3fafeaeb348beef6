// The request worker's view of the change watch: the one-slot command that
// re-arms it. The desktop's watch is a thread holding change waits
// (worker_watch::Watch); tests put a fake in its place that records the
// commands and lets them post notices themselves.
//
// Owned by the request worker and used from its thread only. Dropping the
// watch stops it; nothing is posted after that.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "desktop/workers/channel.h"
#include "desktop/workers/message.h"
#include "node/records.h"

namespace tovanel::desktop::worker_watch {

// Wait for changes after this token; none: from now on.
using Command = std::optional<node::ChangeToken>;

class ChangeWatch {
 public:
  virtual ~ChangeWatch() = default;

  // Places the next command without waiting. Refused with
  // "local observer stopped" once the command slot was closed, or
  // "local observer already has pending work" when the slot is still full or
  // the watch has ended.
  [[nodiscard]] virtual tl::expected<void, std::string_view> command(Command next) = 0;

 protected:
  ChangeWatch() = default;
  ChangeWatch(const ChangeWatch&) = default;
  ChangeWatch(ChangeWatch&&) noexcept = default;
  ChangeWatch& operator=(const ChangeWatch&) = default;
  ChangeWatch& operator=(ChangeWatch&&) noexcept = default;
};

// Starts a watch over `profile` that posts its notices through `queue` and
// has already been given its first command (wait from now on). Fails with
// the text the worker reports.
using WatchStarter = std::function<tl::expected<std::unique_ptr<ChangeWatch>, std::string>(
    const std::filesystem::path& profile, Sender<worker_queue::Message> queue)>;

}  // namespace tovanel::desktop::worker_watch
