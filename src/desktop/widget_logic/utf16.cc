/*
 * Converts between UTF-8 byte offsets, UTF-16 code units and character counts by walking the text
 * one sequence at a time, taking each sequence's length from its lead byte alone. A four-byte
 * sequence counts as two UTF-16 units (a surrogate pair), and every other sequence counts as one.
 * Offsets are clamped to the text, so a truncated last sequence is never read past its end.
 */
#include "desktop/widget_logic/utf16.h"

#include <algorithm>

namespace tovanel::desktop::text_editor {
namespace {

// The byte length of the UTF-8 sequence that starts with `lead`.
std::size_t sequence_length(unsigned char lead) noexcept {
  if (lead < 0x80) return 1;
  if (lead >= 0xf0) return 4;
  if (lead >= 0xe0) return 3;
  return 2;
}

}  // namespace

ui::text::ByteRange utf16_range_to_utf8(std::string_view text, std::size_t a,
                                        std::size_t b) noexcept {
  const std::size_t lo = std::min(a, b);
  const std::size_t hi = std::max(a, b);
  std::optional<std::size_t> start;
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // start is set once, at the first boundary whose unit count reaches lo, so a lo inside a
    // surrogate pair lands after that character. Example: for "a😀b" with lo 2, the count is 0 at
    // byte 0, 1 at byte 1 and 3 at byte 5, so start becomes 5.
    if (!start && units >= lo) start = i;
    // units >= hi implies units >= lo, so start was set on this pass or an earlier one.
    if (units >= hi) return {*start, i};
    const std::size_t len = sequence_length(static_cast<unsigned char>(text[i]));
    units += len == 4 ? 2 : 1;
    i = std::min(text.size(), i + len);
  }
  // This is reached when hi lies at or past the end, so it yields the text length.
  return {start.value_or(text.size()), text.size()};
}

std::size_t utf16_offset(std::string_view text, std::size_t byte_offset) noexcept {
  const std::size_t limit = std::min(byte_offset, text.size());
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < limit) {
    const std::size_t len = sequence_length(static_cast<unsigned char>(text[i]));
    // A byte_offset inside a sequence stops before that character, so the character is not
    // counted.
    if (i + len > limit) break;
    units += len == 4 ? 2 : 1;
    i += len;
  }
  return units;
}

std::optional<std::size_t> accessibility_offset(std::string_view text, std::size_t count) noexcept {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count; ++n) {
    // The text ran out before count characters; a count of 0 gives 0.
    if (i >= text.size()) return std::nullopt;
    i = std::min(text.size(), i + sequence_length(static_cast<unsigned char>(text[i])));
  }
  return i;
}

std::size_t character_count(std::string_view text, std::size_t byte_offset) noexcept {
  const std::size_t limit = std::min(byte_offset, text.size());
  std::size_t count = 0;
  for (std::size_t i = 0; i < limit; ++i) {
    // Counts every byte that is not a continuation byte (10xxxxxx), which is one lead byte per
    // character.
    if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) ++count;
  }
  return count;
}

std::string strip_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

}  // namespace tovanel::desktop::text_editor
