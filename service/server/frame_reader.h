// Incremental reader of one request frame (4-byte little-endian length, then
// that many bytes) from a non-blocking connection.
//
// Bytes are fed as they arrive. The payload grows with the bytes actually
// received, never with the announced length, so a client that announces
// 4 MiB and sends nothing costs nothing. A length above 4 MiB is refused as
// soon as the prefix is complete, without reading the payload.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>

namespace tovanel::service {

class FrameReader {
 public:
  enum class State : unsigned char { NeedMore, Complete, TooLarge };

  // Takes bytes up to the end of the frame and returns how many it took;
  // bytes after a complete frame are left to the caller (and ignored by the
  // service: one request per connection).
  std::size_t feed(std::span<const char> bytes);

  [[nodiscard]] State state() const { return state_; }
  // True once any byte arrived (a connection closed before that is a probe,
  // not a failed request).
  [[nodiscard]] bool started() const { return prefix_got_ > 0; }
  // The payload of a complete frame.
  [[nodiscard]] const std::string& payload() const { return payload_; }
  // Moves the payload out, leaving the reader holding no bytes.
  [[nodiscard]] std::string take_payload() { return std::move(payload_); }
  // Payload bytes held so far.
  [[nodiscard]] std::size_t held() const { return payload_.size(); }

 private:
  std::array<unsigned char, 4> prefix_{};
  std::size_t prefix_got_ = 0;
  std::size_t length_ = 0;
  std::string payload_;
  State state_ = State::NeedMore;
};

}  // namespace tovanel::service
