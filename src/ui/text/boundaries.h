#pragma once

#include <cstddef>
#include <string_view>

#include "ui/text/byte_range.h"
#include "ui/text/movement.h"
#include "ui/text/segmenter.h"

namespace tovanel::ui::text {

// Stand-alone boundary queries on a UTF-8 string. Each offset is first limited
// to the text length and moved back to a character boundary. These build
// their segmentation state per call; code that queries one text repeatedly
// (Buffer) keeps a Segmenter instead.

[[nodiscard]] std::size_t previous_grapheme_boundary(std::string_view text, std::size_t offset);
[[nodiscard]] std::size_t next_grapheme_boundary(std::string_view text, std::size_t offset);
[[nodiscard]] ByteRange grapheme_range_at(std::string_view text, std::size_t offset);
[[nodiscard]] std::size_t previous_word_boundary(std::string_view text, std::size_t offset);
[[nodiscard]] std::size_t next_word_boundary(std::string_view text, std::size_t offset);
[[nodiscard]] ByteRange word_range_at(std::string_view text, std::size_t offset);

// The offset's line: from just after the last line feed before it to just
// past the line feed that ends it, or to the text length on the last line.
[[nodiscard]] ByteRange line_range_at(std::string_view text, std::size_t offset) noexcept;

// Where `movement` takes a caret at `offset`.
[[nodiscard]] std::size_t moved_offset(std::string_view text, std::size_t offset,
                                       Movement movement);
// The same through a kept Segmenter bound to `text`.
[[nodiscard]] std::size_t moved_offset(Segmenter& segmenter, std::string_view text,
                                       std::size_t offset, Movement movement);

}  // namespace tovanel::ui::text
