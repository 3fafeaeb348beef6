/*
 * Builds the request worker's plumbing and starts its thread: the request queue with its rejection
 * channel, a one-slot response channel woken by a signal of its own, and a thread that runs
 * run_request_worker. The configurable overload hands back a joinable thread; the desktop overload
 * fills in the profile and service start and detaches it.
 */
#include "desktop/workers/start_worker.h"

#include "desktop/workers/worker_queue.h"
#include "node/profile.h"
#include "node/service_start.h"

namespace tovanel::desktop {

tl::expected<StartedWorker, std::string> start_worker(WorkerConfig config) {
  auto queue = worker_queue::channel();
  if (!queue) return tl::unexpected(queue.error());
  auto wake = WakeSignal::create();
  if (!wake) return tl::unexpected(wake.error());
  auto [response_sender, response_receiver] =
      make_channel<WorkerResponse>(kResponseCapacity, std::move(*wake));

  // The worker gets the raw notice sender, the queue's receiving end and the RequestSender's
  // shared state, while the UI keeps the RequestSender itself.
  WorkerChannels channels{std::move(response_sender), std::move(queue->notices),
                          std::move(queue->queue), queue->sender.state()};
  auto thread = WorkerThread::start(
      {}, 0, [config = std::move(config), channels = std::move(channels)]() mutable {
        run_request_worker(std::move(config), std::move(channels));
      });
  if (!thread) return tl::unexpected(thread.error());
  return StartedWorker{WorkerEnds{std::move(queue->sender), std::move(response_receiver),
                                  std::move(queue->rejections)},
                       std::move(*thread)};
}

tl::expected<WorkerEnds, std::string> start_worker() {
  auto started = start_worker(WorkerConfig{node::profile_path(), node::start_local_service});
  if (!started) return tl::unexpected(started.error());
  // Detached so that dropping `started` on return does not join a thread that is still running.
  started->thread.detach();
  return std::move(started->ends);
}

}  // namespace tovanel::desktop
