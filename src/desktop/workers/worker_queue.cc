/*
 * Builds the queue's ends from one bounded channel: its sender is copied for notices, then moved
 * with the rejection sender into the SenderState behind the RequestSender. The unbounded rejection
 * channel wakes the UI through its signal.
 */
#include "desktop/workers/worker_queue.h"

namespace tovanel::desktop::worker_queue {

tl::expected<QueueEnds, std::string> channel() {
  auto wake = WakeSignal::create();
  if (!wake) return tl::unexpected(wake.error());
  auto [queue_sender, queue_receiver] = make_channel<Message>(kQueueCapacity);
  auto [rejection_sender, rejection_receiver] = make_unbounded_channel<std::string_view>(*wake);
  Sender<Message> notices = queue_sender;
  auto state = std::make_shared<SenderState>(std::move(queue_sender), std::move(rejection_sender));
  return QueueEnds{RequestSender(std::move(state)), std::move(notices), std::move(queue_receiver),
                   std::move(rejection_receiver)};
}

}  // namespace tovanel::desktop::worker_queue
