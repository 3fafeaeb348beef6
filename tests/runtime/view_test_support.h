#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/view_writer.h"

namespace tovanel::runtime::testing {

using wire::RecordType;

// Builds a raw record payload, little-endian, for scripts of records that
// the tree writer would never produce.
class Payload {
 public:
  Payload& u8(std::uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  Payload& u32(std::uint32_t value) { return little_endian(value, 4); }
  Payload& u64(std::uint64_t value) { return little_endian(value, 8); }
  Payload& text(std::string_view value) {
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
  }
  // A u32 length, then the text.
  Payload& sized(std::string_view value) {
    return u32(static_cast<std::uint32_t>(value.size())).text(value);
  }
  Payload& zeros(std::size_t count) {
    bytes_.insert(bytes_.end(), count, 0);
    return *this;
  }

  operator std::span<const std::uint8_t>() const { return bytes_; }  // NOLINT
  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  Payload& little_endian(std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }
  std::vector<std::uint8_t> bytes_;
};

// Writes a tree that must be encodable; tests of the decoder start from it.
inline std::vector<std::uint8_t> encode(const ViewNode& root) {
  auto bytes = ViewWriter::write(root);
  if (!bytes) return {};
  return *bytes;
}

inline ViewNode view_of(ViewNode top) {
  return ViewNode{Root{Palette{}, std::move(top)}};
}

}  // namespace tovanel::runtime::testing
