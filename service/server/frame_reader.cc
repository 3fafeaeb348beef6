/*
 * Parses one frame incrementally: feed collects the four prefix bytes one at a time, decodes and
 * checks the length when the fourth arrives, then appends payload bytes only up to that length.
 */
#include "service/server/frame_reader.h"

#include <algorithm>

#include "node/ipc/frame.h"

namespace tovanel::service {

std::size_t FrameReader::feed(std::span<const char> bytes) {
  std::size_t used = 0;
  // Once the frame is complete or refused, nothing more is taken.
  if (state_ != State::NeedMore) return 0;
  while (prefix_got_ < prefix_.size() && used < bytes.size()) {
    prefix_[prefix_got_++] = static_cast<unsigned char>(bytes[used++]);
    if (prefix_got_ == prefix_.size()) {
      // Little-endian: prefix bytes 16, 1, 0, 0 give 16 + 256 = 272.
      length_ = static_cast<std::size_t>(prefix_[0]) | (static_cast<std::size_t>(prefix_[1]) << 8) |
                (static_cast<std::size_t>(prefix_[2]) << 16) |
                (static_cast<std::size_t>(prefix_[3]) << 24);
      if (length_ > node::ipc::kMaxFrame) {
        state_ = State::TooLarge;
        return used;
      }
      if (length_ == 0) {
        state_ = State::Complete;
        return used;
      }
    }
  }
  if (prefix_got_ < prefix_.size()) return used;
  // The take never passes the frame's end: with length 10, 4 bytes held and 9 offered, 6 are
  // taken.
  std::size_t take = std::min(length_ - payload_.size(), bytes.size() - used);
  payload_.append(bytes.data() + used, take);
  used += take;
  if (payload_.size() == length_) state_ = State::Complete;
  return used;
}

}  // namespace tovanel::service
