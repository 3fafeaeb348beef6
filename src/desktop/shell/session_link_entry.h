// One entry of the session-link channel: a link the operating system asked
// the application to open, or the text of a problem the link handler met
// (a link over 64 KiB, too many links waiting). The handler bounds every
// entry before it sends it; the Shell takes them one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovanel::desktop {

// Links longer than this never reach the Shell; an error entry does.
inline constexpr std::size_t kMaxLinkEntry = 64 * 1024;
// The session-link channel holds at most this many entries.
inline constexpr std::size_t kLinkChannelCapacity = 4;

enum class LinkEntryKind : std::uint8_t { Link, Error };

struct SessionLinkEntry {
  LinkEntryKind kind = LinkEntryKind::Link;
  // The link text, or the error text to show.
  std::string text;

  [[nodiscard]] static SessionLinkEntry link(std::string text) {
    return {LinkEntryKind::Link, std::move(text)};
  }
  [[nodiscard]] static SessionLinkEntry error(std::string text) {
    return {LinkEntryKind::Error, std::move(text)};
  }
};

}  // namespace tovanel::desktop
