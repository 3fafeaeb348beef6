#include "desktop/shell/link_handler.h"

namespace tovanel::desktop {

std::pair<LinkHandler, Receiver<SessionLinkEntry>> LinkHandler::create(
    std::shared_ptr<WakeSignal> wake) {
  auto [sender, receiver] = make_channel<SessionLinkEntry>(kLinkChannelCapacity, std::move(wake));
  Receiver<SessionLinkEntry> shell_end = receiver;
  return {LinkHandler(std::move(sender), std::move(receiver)), std::move(shell_end)};
}

void LinkHandler::open(std::span<const std::string> links) {
  for (const std::string& link : links) open(link);
}

void LinkHandler::open(std::string link) {
  if (link.size() <= kMaxLinkEntry) {
    put(SessionLinkEntry::link(std::move(link)));
  } else {
    put(SessionLinkEntry::error(std::string(kLinkTooLongText)));
  }
}

void LinkHandler::put(SessionLinkEntry entry) {
  if (sender_.try_send(std::move(entry)) != SendStatus::Full) return;
  // The new entry is gone with the failed send; the oldest waiting one
  // makes room for the notice that links were lost.
  (void)own_end_.try_recv();
  (void)sender_.try_send(SessionLinkEntry::error(std::string(kTooManyLinksText)));
}

}  // namespace tovanel::desktop
