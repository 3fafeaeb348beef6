#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovanel::ui::text {

// True when `offset` is within the text and not on a UTF-8 continuation byte.
// The text length itself is a boundary.
[[nodiscard]] bool is_char_boundary(std::string_view text, std::size_t offset) noexcept;

// Limits `offset` to the text length, then moves it back to the first byte of
// the character it falls in.
[[nodiscard]] std::size_t floor_char_boundary(std::string_view text, std::size_t offset) noexcept;

// The text with every ill-formed sequence replaced by U+FFFD, one replacement
// per maximal ill-formed subpart. Well-formed text (base::is_valid_utf8) comes
// back unchanged.
[[nodiscard]] std::string to_valid_utf8(std::string_view text);

}  // namespace tovanel::ui::text
