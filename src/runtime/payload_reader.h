#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tovanel::runtime {

// A bounds-checked cursor over one record's payload. Every read either
// succeeds and advances, or fails with nothing consumed; no read can leave
// the payload. The reader borrows the bytes, which must outlive it.
class PayloadReader {
 public:
  explicit PayloadReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  [[nodiscard]] std::size_t remaining() const { return bytes_.size() - position_; }
  [[nodiscard]] bool at_end() const { return position_ == bytes_.size(); }

  [[nodiscard]] std::optional<std::uint8_t> u8() {
    if (remaining() < 1) return std::nullopt;
    return bytes_[position_++];
  }
  [[nodiscard]] std::optional<std::uint32_t> u32() { return little_endian<std::uint32_t>(); }
  [[nodiscard]] std::optional<std::uint64_t> u64() { return little_endian<std::uint64_t>(); }

  // The next `count` bytes, or nothing when fewer remain.
  [[nodiscard]] std::optional<std::span<const std::uint8_t>> bytes(std::size_t count) {
    if (count > remaining()) return std::nullopt;
    auto out = bytes_.subspan(position_, count);
    position_ += count;
    return out;
  }
  // Everything that remains.
  [[nodiscard]] std::span<const std::uint8_t> rest() {
    auto out = bytes_.subspan(position_);
    position_ = bytes_.size();
    return out;
  }

 private:
  template <class T>
  std::optional<T> little_endian() {
    if (remaining() < sizeof(T)) return std::nullopt;
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      value |= static_cast<T>(bytes_[position_ + i]) << (8 * i);
    }
    position_ += sizeof(T);
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace tovanel::runtime
