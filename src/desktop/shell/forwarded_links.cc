/*
 * Encodes the link hand-over message, cut to its bounds, and decodes it piece by piece, refusing
 * anything past the bounds. The reader uses one four-byte buffer for every header. The first
 * header it fills is the link count. Each later header is a link length, followed by that many
 * bytes gathered in current_ until the link is finished.
 */
#include "desktop/shell/forwarded_links.h"

#include <algorithm>
#include <cstring>

namespace tovanel::desktop {

namespace {

void put_u32(std::string& out, std::uint32_t value) {
  // Least significant byte first: 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t get_u32(const std::array<unsigned char, 4>& bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

std::string encode_forwarded_links(std::span<const std::string> links) {
  const std::size_t count = std::min(links.size(), kMaxForwardedLinks);
  std::string out;
  put_u32(out, static_cast<std::uint32_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view link = std::string_view(links[i]).substr(0, kMaxForwardedLinkBytes);
    put_u32(out, static_cast<std::uint32_t>(link.size()));
    out.append(link);
  }
  return out;
}

ForwardedLinksReader::State ForwardedLinksReader::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    // Any byte after Complete, or after a header that refused, ends in Refused.
    if (state_ != State::More) return state_ = State::Refused;  // bytes after the end
    if (header_used_ < header_.size()) {
      const std::size_t n = std::min(bytes.size(), header_.size() - header_used_);
      std::memcpy(header_.data() + header_used_, bytes.data(), n);
      header_used_ += n;
      bytes.remove_prefix(n);
      if (header_used_ == header_.size()) take_header();
      continue;
    }
    const std::size_t n = std::min(bytes.size(), expected_ - current_.size());
    current_.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    if (current_.size() == expected_) finish_link();
  }
  return state_;
}

void ForwardedLinksReader::take_header() {
  const std::uint32_t value = get_u32(header_);
  if (!count_) {
    if (value > kMaxForwardedLinks) {
      state_ = State::Refused;
      return;
    }
    count_ = value;
    links_.reserve(value);
    header_used_ = 0;
    // A zero count completes the message at once, so any further byte refuses it.
    if (value == 0) state_ = State::Complete;
    return;
  }
  if (value > kMaxForwardedLinkBytes) {
    state_ = State::Refused;
    return;
  }
  expected_ = value;
  current_.reserve(value);
  // A zero-length link has no bytes to wait for, so it is finished right here.
  if (expected_ == 0) finish_link();
}

void ForwardedLinksReader::finish_link() {
  links_.push_back(std::move(current_));
  current_.clear();
  expected_ = 0;
  if (links_.size() == *count_) {
    state_ = State::Complete;
  } else {
    // More links are due, so the next four bytes are read as a length header.
    header_used_ = 0;
  }
}

}  // namespace tovanel::desktop
