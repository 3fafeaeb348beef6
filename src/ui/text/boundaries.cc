/*
 * Answers caret-movement and boundary questions on UTF-8 text. The grapheme and word queries build
 * a throwaway Segmenter per call, while line queries search for line feeds directly. moved_offset
 * snaps the offset back to a character boundary and maps each Movement onto one of these queries.
 */
#include "ui/text/boundaries.h"

#include "ui/text/utf8.h"

namespace tovanel::ui::text {

std::size_t previous_grapheme_boundary(std::string_view text, std::size_t offset) {
  return Segmenter().previous_grapheme_boundary(text, offset);
}

std::size_t next_grapheme_boundary(std::string_view text, std::size_t offset) {
  return Segmenter().next_grapheme_boundary(text, offset);
}

ByteRange grapheme_range_at(std::string_view text, std::size_t offset) {
  return Segmenter().grapheme_range_at(text, offset);
}

std::size_t previous_word_boundary(std::string_view text, std::size_t offset) {
  return Segmenter().previous_word_boundary(text, offset);
}

std::size_t next_word_boundary(std::string_view text, std::size_t offset) {
  return Segmenter().next_word_boundary(text, offset);
}

ByteRange word_range_at(std::string_view text, std::size_t offset) {
  return Segmenter().word_range_at(text, offset);
}

// e.g. text "ab\ncd" at offset 4 finds the feed at 2 before it and none after, giving the range
// [3,5).
ByteRange line_range_at(std::string_view text, std::size_t offset) noexcept {
  offset = floor_char_boundary(text, offset);
  // At offset 0 there is nothing before the caret, and offset - 1 would wrap around, so the search
  // is skipped.
  const std::size_t feed_before =
      offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
  const std::size_t start = feed_before == std::string_view::npos ? 0 : feed_before + 1;
  const std::size_t feed_after = text.find('\n', offset);
  // The end includes the feed, so a caret sitting on a feed belongs to the line that feed ends.
  return {start, feed_after == std::string_view::npos ? text.size() : feed_after + 1};
}

std::size_t moved_offset(std::string_view text, std::size_t offset, Movement movement) {
  Segmenter segmenter;
  return moved_offset(segmenter, text, offset, movement);
}

std::size_t moved_offset(Segmenter& segmenter, std::string_view text, std::size_t offset,
                         Movement movement) {
  offset = floor_char_boundary(text, offset);
  switch (movement) {
    case Movement::PreviousGrapheme:
      return segmenter.previous_grapheme_boundary(text, offset);
    case Movement::NextGrapheme:
      return segmenter.next_grapheme_boundary(text, offset);
    case Movement::PreviousWord:
      return segmenter.previous_word_boundary(text, offset);
    case Movement::NextWord:
      return segmenter.next_word_boundary(text, offset);
    case Movement::LineStart:
      return line_range_at(text, offset).start;
    // Unlike line_range_at's end, LineEnd stops before the feed so the caret stays on its own
    // line; on the last line it goes to the text length.
    case Movement::LineEnd: {
      const std::size_t feed = text.find('\n', offset);
      return feed == std::string_view::npos ? text.size() : feed;
    }
    case Movement::DocumentStart:
      return 0;
    case Movement::DocumentEnd:
      return text.size();
  }
  // Reached only for a Movement outside the listed cases, which leaves the snapped offset.
  return offset;
}

}  // namespace tovanel::ui::text
