// The request queue and what the UI gets of it.
#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "desktop/workers/channel.h"
#include "desktop/workers/message.h"
#include "desktop/workers/request_sender.h"

namespace tovanel::desktop::worker_queue {

struct QueueEnds {
  // The UI's admission handle.
  RequestSender sender;
  // A raw sending end for the change watch's notices (they bypass
  // admission: the 33rd slot is theirs).
  Sender<Message> notices;
  // The request worker's end.
  Receiver<Message> queue;
  // Refusal texts for the UI; its wake descriptor is set.
  Receiver<std::string_view> rejections;
};

// Creates the request queue (33 messages), the unbounded rejection channel
// with its wake-up, and the shared SenderState. Fails only when the wake-up
// descriptor cannot be made (the system's message).
[[nodiscard]] tl::expected<QueueEnds, std::string> channel();

}  // namespace tovanel::desktop::worker_queue
