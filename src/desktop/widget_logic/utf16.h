#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ui/text/byte_range.h"

// Conversions at the editor's boundary: the platform's text-input protocol
// counts UTF-16 code units, assistive technology counts characters, and the
// editor counts UTF-8 bytes. All functions expect well-formed UTF-8.
namespace tovanel::desktop::text_editor {

// A range in UTF-16 code units, start <= end unless a caller says otherwise.
struct Utf16Range {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

// The byte offsets of the first character boundaries at or after UTF-16
// positions min(a, b) and max(a, b). A position inside a surrogate pair rounds
// up past that character; positions past the end give the text length.
[[nodiscard]] ui::text::ByteRange utf16_range_to_utf8(std::string_view text, std::size_t a,
                                                      std::size_t b) noexcept;

// The number of UTF-16 code units before `byte_offset` (limited to the text;
// an offset inside a character counts that character as not yet reached).
[[nodiscard]] std::size_t utf16_offset(std::string_view text, std::size_t byte_offset) noexcept;

// The byte offset after `count` characters, or nothing when the text has
// fewer characters.
[[nodiscard]] std::optional<std::size_t> accessibility_offset(std::string_view text,
                                                              std::size_t count) noexcept;

// The number of characters before `byte_offset`.
[[nodiscard]] std::size_t character_count(std::string_view text, std::size_t byte_offset) noexcept;

// The text with every carriage return and line feed removed: an editor holds
// one line.
[[nodiscard]] std::string strip_line_breaks(std::string_view text);

}  // namespace tovanel::desktop::text_editor
