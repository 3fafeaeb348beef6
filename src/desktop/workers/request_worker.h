// The request worker: the one thread that sends the desktop's requests to
// the local service, one at a time.
//
// It starts the service, the change watch and the account worker; takes
// admitted requests from the request queue and change notices from the
// watch; interleaves the refresh a notice causes one for one with waiting
// user requests (a restore of runtimes runs to its end first); holds
// `start-run`s back while another session's transfer runs; notices that the
// service stopped and starts it again on the next user request, restoring
// the open sessions before running that request; and answers every request
// with a WorkerResponse on the response channel, waiting while the UI has
// not taken the previous one.
//
// It ends after a failed start, a failed watch command, a closed request
// queue (the last RequestSender dropped) or a UI that dropped the response
// channel. Ending drops every queued and deferred request (releasing their
// credits), stops the account worker and the watch, and closes the queue, so
// that later admissions are refused as "worker unavailable".
//
// Requests reach the service through the config's transport and the watch
// is started through its starter, so that the scheduling can run against
// in-process fakes; the desktop uses the local socket and the watch thread.
//
// All state below is the worker thread's own; only the SenderState's
// counters and the channels are shared.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "desktop/workers/channel.h"
#include "desktop/workers/message.h"
#include "desktop/workers/sender_state.h"
#include "desktop/workers/service_transport.h"
#include "desktop/workers/worker_response.h"
#include "desktop/workers/worker_watch.h"

namespace tovanel::desktop {

inline constexpr std::string_view kServiceStopped =
    "Local service stopped. Activate a control to reconnect. Your draft is retained.";
inline constexpr std::string_view kTextDeliveryFailed =
    "Text delivery failed; review the retained draft and try the action again";
inline constexpr std::string_view kObserverStoppedLine = "Local change observer stopped: ";

// Makes sure the local service runs for a profile; returns the failure's text.
using ServiceStarter = std::function<tl::expected<void, std::string>(const std::filesystem::path&)>;

struct WorkerConfig {
  std::filesystem::path profile;
  ServiceStarter start_service;
  // Carries requests to the service; none: the local socket of `profile`
  // (IpcTransport). Shared so that a test can keep looking at its fake.
  std::shared_ptr<ServiceTransport> transport = nullptr;
  // Starts the change watch.
  worker_watch::WatchStarter start_watch = worker_watch::start_watch;
};

// What the worker thread works with.
struct WorkerChannels {
  Sender<WorkerResponse> responses;
  // A sending end of the request queue for the change watch's notices.
  Sender<worker_queue::Message> notices;
  Receiver<worker_queue::Message> queue;
  // The counters shared with every RequestSender (the delivery generation).
  std::shared_ptr<worker_queue::SenderState> state;
};

// Runs the worker on the calling thread until it ends.
void run_request_worker(WorkerConfig config, WorkerChannels channels);

}  // namespace tovanel::desktop
