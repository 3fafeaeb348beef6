// The message a second `tovanel` sends to the running one to hand over its
// links: a 32-bit little-endian link count (at most kMaxForwardedLinks), then
// each link as a 32-bit little-endian length (at most kMaxForwardedLinkBytes)
// and its bytes. It comes from another process, so it is read as untrusted
// bytes: anything over a bound, or bytes after the end, refuse it whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovanel::desktop {

inline constexpr std::size_t kMaxForwardedLinks = 16;
// The link handler's bound (64 KiB) and one byte more, so that an over-long
// link still arrives as over-long and is reported as such.
inline constexpr std::size_t kMaxForwardedLinkBytes = 64 * 1024 + 1;

// The message for `links`, cut to the bounds: the first kMaxForwardedLinks
// links, each at most kMaxForwardedLinkBytes bytes.
[[nodiscard]] std::string encode_forwarded_links(std::span<const std::string> links);

// Reads a forwarded message as its bytes arrive, in pieces of any size,
// refusing it as soon as it breaks a bound. Holds at most the bounds' worth
// of link text.
class ForwardedLinksReader {
 public:
  enum class State : std::uint8_t { More, Complete, Refused };

  // Takes the next bytes; returns the state after them. Once Complete or
  // Refused, any further byte refuses the message.
  State feed(std::string_view bytes);

  [[nodiscard]] State state() const { return state_; }
  // The links of a complete message (moved out).
  [[nodiscard]] std::vector<std::string> take() { return std::move(links_); }

 private:
  void take_header();
  void finish_link();

  State state_ = State::More;
  std::array<unsigned char, 4> header_{};
  std::size_t header_used_ = 0;
  std::optional<std::uint32_t> count_;
  std::size_t expected_ = 0;
  std::string current_;
  std::vector<std::string> links_;
};

}  // namespace tovanel::desktop
