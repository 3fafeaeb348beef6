#pragma once

#include <algorithm>
#include <cstddef>

namespace tovanel::ui::text {

// A half-open range [start, end) of UTF-8 byte offsets. Producers in this
// module always return start <= end; consumers that accept a ByteRange from
// outside (replace_range) also accept the ends in either order.
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;

  [[nodiscard]] constexpr std::size_t min() const noexcept { return std::min(start, end); }
  [[nodiscard]] constexpr std::size_t max() const noexcept { return std::max(start, end); }
  [[nodiscard]] constexpr std::size_t length() const noexcept { return max() - min(); }
  [[nodiscard]] constexpr bool empty() const noexcept { return start == end; }

  friend constexpr bool operator==(const ByteRange&, const ByteRange&) = default;
};

}  // namespace tovanel::ui::text
