// Starting the request worker: the request queue, the rejection and
// response channels, and the worker thread.
//
// The UI ends of the response and rejection channels carry wake-up
// descriptors (Receiver::wake_descriptor): the UI loop watches them instead
// of polling, clears the wake-up and then drains the channel with try_recv.
#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "desktop/workers/channel.h"
#include "desktop/workers/request_sender.h"
#include "desktop/workers/request_worker.h"
#include "desktop/workers/worker_response.h"
#include "desktop/workers/worker_thread.h"

namespace tovanel::desktop {

// Capacity of the response channel: the worker waits for the UI to take each
// reply, so replies arrive in order and at the UI's pace.
inline constexpr std::size_t kResponseCapacity = 1;

// What the UI holds.
struct WorkerEnds {
  worker_queue::RequestSender sender;
  Receiver<WorkerResponse> responses;
  Receiver<std::string_view> rejections;
};

struct StartedWorker {
  WorkerEnds ends;
  // Joined when dropped: drop `ends.sender` first, which lets the worker end.
  WorkerThread thread;
};

// The worker on a thread of its own that the caller joins, with the given
// profile and service start (tests, benchmarks, tools). Fails with the
// system's message when a wake-up descriptor or the thread cannot be made.
[[nodiscard]] tl::expected<StartedWorker, std::string> start_worker(WorkerConfig config);

// The desktop's worker: the process's profile directory, the service beside
// this executable, a detached thread that ends with the process.
[[nodiscard]] tl::expected<WorkerEnds, std::string> start_worker();

}  // namespace tovanel::desktop
