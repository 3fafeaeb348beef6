// The handler of links the operating system asks the application to open
// (clicked elsewhere, passed at launch, or forwarded by a second start).
// It turns each link into a SessionLinkEntry and puts it into the
// session-link channel without ever waiting: the channel holds at most
// kLinkChannelCapacity entries, and when it is full the newest link and the
// oldest waiting entry are both replaced by one "too many links" entry, so
// the Shell learns that links were lost instead of silently missing them.
//
// Ownership: the handler holds the channel's sender and a receiving end of
// its own (to take the oldest entry out when the channel is full). The
// Shell holds the other receiving end. Threads: the UI thread only; a
// handler never blocks.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/shell/session_link_entry.h"
#include "desktop/workers/channel.h"
#include "desktop/workers/wake_signal.h"

namespace tovanel::desktop {

inline constexpr std::string_view kLinkTooLongText = "Session link exceeds 64 KiB";
inline constexpr std::string_view kTooManyLinksText =
    "Too many session links; reopen the intended link";

class LinkHandler {
 public:
  // The session-link channel (capacity kLinkChannelCapacity, raising `wake`
  // on every send when given) with its handler, and the Shell's end.
  [[nodiscard]] static std::pair<LinkHandler, Receiver<SessionLinkEntry>> create(
      std::shared_ptr<WakeSignal> wake = {});

  LinkHandler(Sender<SessionLinkEntry> sender, Receiver<SessionLinkEntry> own_end)
      : sender_(std::move(sender)), own_end_(std::move(own_end)) {}

  // Hands the links over in the order given. A link longer than
  // kMaxLinkEntry bytes is discarded and its place taken by an error entry.
  // Once the channel is closed, links are dropped.
  void open(std::span<const std::string> links);
  void open(std::string link);

 private:
  void put(SessionLinkEntry entry);

  Sender<SessionLinkEntry> sender_;
  Receiver<SessionLinkEntry> own_end_;
};

}  // namespace tovanel::desktop
