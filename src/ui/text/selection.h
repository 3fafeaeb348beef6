#pragma once

#include <algorithm>
#include <cstddef>

#include "ui/text/byte_range.h"

namespace tovanel::ui::text {

// One selection: the anchor is where it started, the head is where the caret
// is. anchor == head is a plain caret. Offsets are UTF-8 byte offsets.
struct Selection {
  std::size_t anchor = 0;
  std::size_t head = 0;

  [[nodiscard]] static constexpr Selection caret(std::size_t at) noexcept { return {at, at}; }

  [[nodiscard]] constexpr std::size_t start() const noexcept { return std::min(anchor, head); }
  [[nodiscard]] constexpr std::size_t end() const noexcept { return std::max(anchor, head); }
  [[nodiscard]] constexpr ByteRange range() const noexcept { return {start(), end()}; }
  [[nodiscard]] constexpr bool is_caret() const noexcept { return anchor == head; }
  [[nodiscard]] constexpr bool is_backward() const noexcept { return head < anchor; }

  friend constexpr bool operator==(const Selection&, const Selection&) = default;
};

}  // namespace tovanel::ui::text
