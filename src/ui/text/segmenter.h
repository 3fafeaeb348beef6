#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "ui/text/byte_range.h"

namespace tovanel::ui::text {

// Unicode segmentation (extended grapheme clusters and word segments of
// UAX #29) over a UTF-8 string, always with the whole string as context.
// Results are byte offsets. Every query first limits its offset to the text
// and moves it back to a character boundary; the text is expected to be
// well-formed UTF-8 (ill-formed input is safe but segmented arbitrarily).
//
// The ICU break iterators are created on first use and kept: creating one is
// far more expensive than a query. They reference the caller's string without
// copying it, so the caller must call invalidate() whenever that string's
// contents change; passing a different string (other address or length) is
// detected and rebinds on its own. Copies and moves start unbound.
//
// Not thread-safe: one Segmenter per thread of use.
class Segmenter {
 public:
  Segmenter() noexcept;
  ~Segmenter();
  Segmenter(const Segmenter&) noexcept;
  Segmenter& operator=(const Segmenter&) noexcept;
  Segmenter(Segmenter&&) noexcept;
  Segmenter& operator=(Segmenter&&) noexcept;

  // Forgets the bound text; the next query rebinds the iterators.
  void invalidate() noexcept;

  // The last grapheme boundary strictly before the offset; 0 at the start.
  [[nodiscard]] std::size_t previous_grapheme_boundary(std::string_view text, std::size_t offset);
  // The first grapheme boundary strictly after the offset; the length at the end.
  [[nodiscard]] std::size_t next_grapheme_boundary(std::string_view text, std::size_t offset);
  // The cluster containing the offset; at the end of the text, the last cluster.
  [[nodiscard]] ByteRange grapheme_range_at(std::string_view text, std::size_t offset);

  // A word is a word segment containing at least one alphanumeric character.
  // The start of the last word starting before the offset, or 0.
  [[nodiscard]] std::size_t previous_word_boundary(std::string_view text, std::size_t offset);
  // The end of the first word ending after the offset, or the text length.
  [[nodiscard]] std::size_t next_word_boundary(std::string_view text, std::size_t offset);
  // The word containing the offset (start <= offset < end); when there is
  // none, the grapheme cluster at the offset.
  [[nodiscard]] ByteRange word_range_at(std::string_view text, std::size_t offset);

 private:
  struct Cache;
  std::unique_ptr<Cache> cache_;
};

}  // namespace tovanel::ui::text
