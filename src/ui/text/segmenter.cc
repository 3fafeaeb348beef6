/*
 * Answers grapheme and word boundary queries on UTF-8 text with two ICU break iterators, one per
 * kind, kept in a Cache that is allocated by the first query that needs an iterator. Each query
 * moves its offset back to a character boundary and answers at the text's ends without touching
 * ICU; otherwise it asks Cache::get for an iterator bound to the text. Word queries walk the
 * iterator's segments and use is_word to skip segments with no letter or digit, and word_range_at
 * falls back to the grapheme range. Copy construction starts with no cache, while copy assignment
 * and moves keep iterators but unbind them.
 */
#include "ui/text/segmenter.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstdint>

#include "base/fatal.h"
#include "ui/text/utf8.h"

namespace tovanel::ui::text {
namespace {

enum class Kind { Grapheme, Word };

// One break iterator and the text it is currently set to.
struct Bound {
  std::unique_ptr<icu::BreakIterator> iterator;
  const char* data = nullptr;
  std::size_t size = 0;
  // Only valid says the binding is current: data and size alone cannot show that a string was
  // edited in place at the same address and length.
  bool valid = false;
};

bool is_alphanumeric(UChar32 c) {
  // ASCII is decided without any ICU property lookup.
  if (c < 0x80) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  // Outside ASCII, any Alphabetic code point counts, as does any decimal, letter or other number,
  // so a superscript two counts.
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

// Segments made only of spaces, punctuation or symbols are not words, so
// word movement skips them.
bool is_word(std::string_view text, std::size_t start, std::size_t end) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // Every caller reaches this only after Cache::get has refused texts longer than INT32_MAX, so
  // these casts stay in range.
  auto i = static_cast<std::int32_t>(start);
  const auto stop = static_cast<std::int32_t>(end);
  while (i < stop) {
    UChar32 c = 0;
    // U8_NEXT gives a negative c for an ill-formed sequence, and the check below does not count
    // it.
    U8_NEXT(bytes, i, stop, c);
    if (c >= 0 && is_alphanumeric(c)) return true;
  }
  return false;
}

}  // namespace

struct Segmenter::Cache {
  Bound graphemes;
  Bound words;

  void unbind() noexcept {
    graphemes.valid = false;
    words.valid = false;
  }

  icu::BreakIterator& get(Kind kind, std::string_view text) {
    Bound& bound = kind == Kind::Grapheme ? graphemes : words;
    if (!bound.iterator) {
      UErrorCode status = U_ZERO_ERROR;
      // The root locale: field text has no language tag, and dictionary-based
      // word segmentation of CJK and Thai does not depend on the locale.
      bound.iterator.reset(
          kind == Kind::Grapheme
              ? icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status)
              : icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
      if (U_FAILURE(status) || !bound.iterator) base::fatal("unicode segmentation data must load");
      // A fresh iterator holds none of our text yet, so the binding step below must run.
      bound.valid = false;
    }
    // Rebinds when unbound or when handed another string; an in-place edit is caught only through
    // invalidate().
    if (!bound.valid || bound.data != text.data() || bound.size != text.size()) {
      if (text.size() > static_cast<std::size_t>(INT32_MAX))
        base::fatal("text too large for segmentation");
      UErrorCode status = U_ZERO_ERROR;
      UText ut = UTEXT_INITIALIZER;
      // A UTF-8 UText makes break positions byte offsets with no conversion
      // copy. setText keeps a shallow clone, so ours can be closed at once.
      utext_openUTF8(&ut, text.data(), static_cast<std::int64_t>(text.size()), &status);
      bound.iterator->setText(&ut, status);
      utext_close(&ut);
      if (U_FAILURE(status)) base::fatal("unicode segmentation could not take the text");
      bound.data = text.data();
      bound.size = text.size();
      bound.valid = true;
    }
    return *bound.iterator;
  }
};

Segmenter::Segmenter() noexcept = default;
Segmenter::~Segmenter() = default;
// The copy shares nothing with the source; it creates its own iterators on its first query.
Segmenter::Segmenter(const Segmenter&) noexcept {}
Segmenter& Segmenter::operator=(const Segmenter&) noexcept {
  invalidate();
  return *this;
}
// The source's cache_ is left null, so it creates new iterators if queried again.
Segmenter::Segmenter(Segmenter&& other) noexcept : cache_(std::move(other.cache_)) {
  invalidate();
}
Segmenter& Segmenter::operator=(Segmenter&& other) noexcept {
  if (this != &other) cache_ = std::move(other.cache_);
  invalidate();
  return *this;
}

void Segmenter::invalidate() noexcept {
  if (cache_) cache_->unbind();
}

std::size_t Segmenter::previous_grapheme_boundary(std::string_view text, std::size_t offset) {
  offset = floor_char_boundary(text, offset);
  // At 0 there is nothing before, so no cache is created and ICU is not asked.
  if (offset == 0) return 0;
  if (!cache_) cache_ = std::make_unique<Cache>();
  const std::int32_t at =
      cache_->get(Kind::Grapheme, text).preceding(static_cast<std::int32_t>(offset));
  // preceding returns DONE only when no boundary lies before the offset, which is reported as 0.
  return at == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(at);
}

std::size_t Segmenter::next_grapheme_boundary(std::string_view text, std::size_t offset) {
  offset = floor_char_boundary(text, offset);
  if (offset >= text.size()) return text.size();
  if (!cache_) cache_ = std::make_unique<Cache>();
  const std::int32_t at =
      cache_->get(Kind::Grapheme, text).following(static_cast<std::int32_t>(offset));
  return at == icu::BreakIterator::DONE ? text.size() : static_cast<std::size_t>(at);
}

ByteRange Segmenter::grapheme_range_at(std::string_view text, std::size_t offset) {
  offset = floor_char_boundary(text, offset);
  // With no cluster after the end, the last one is returned; for empty text this is {0, 0}.
  if (offset == text.size()) return {previous_grapheme_boundary(text, offset), offset};
  if (!cache_) cache_ = std::make_unique<Cache>();
  const bool boundary =
      cache_->get(Kind::Grapheme, text).isBoundary(static_cast<std::int32_t>(offset));
  // Example: for "e" followed by U+0301 and "x", offset 1 is inside the first cluster, so start is
  // 0 and the end is 3.
  const std::size_t start = boundary ? offset : previous_grapheme_boundary(text, offset);
  return {start, next_grapheme_boundary(text, offset)};
}

std::size_t Segmenter::previous_word_boundary(std::string_view text, std::size_t offset) {
  offset = floor_char_boundary(text, offset);
  if (offset == 0) return 0;
  if (!cache_) cache_ = std::make_unique<Cache>();
  icu::BreakIterator& it = cache_->get(Kind::Word, text);
  // Words never span a line feed (UAX #29 always breaks around it), so the
  // last word of the whole text that starts before the offset is also the
  // last one found by searching the offset's line and then earlier lines.
  std::int32_t end = it.isBoundary(static_cast<std::int32_t>(offset))
                         ? static_cast<std::int32_t>(offset)
                         : it.current();
  // If the offset is not a boundary, isBoundary has moved the iterator to the next one, so end
  // closes the segment holding the offset. Example in "foo bar": offset 5 gives end 7, previous()
  // gives 4, and "bar" is a word, so 4 is returned. Offset 4 steps back over " " to "foo" and
  // returns 0.
  while (end > 0) {
    const std::int32_t start = it.previous();
    if (start == icu::BreakIterator::DONE) break;
    if (is_word(text, static_cast<std::size_t>(start), static_cast<std::size_t>(end))) {
      return static_cast<std::size_t>(start);
    }
    end = start;
  }
  return 0;
}

std::size_t Segmenter::next_word_boundary(std::string_view text, std::size_t offset) {
  offset = floor_char_boundary(text, offset);
  if (offset >= text.size()) return text.size();
  if (!cache_) cache_ = std::make_unique<Cache>();
  icu::BreakIterator& it = cache_->get(Kind::Word, text);
  std::int32_t start = it.isBoundary(static_cast<std::int32_t>(offset))
                           ? static_cast<std::int32_t>(offset)
                           : it.preceding(static_cast<std::int32_t>(offset));
  for (;;) {
    const std::int32_t end = it.next();
    // Running out of segments means no word ends after the offset. Example in "foo bar": offset 3
    // skips the space segment and returns 7.
    if (end == icu::BreakIterator::DONE) return text.size();
    // start <= offset < end for the first segment, so every end is past the offset.
    if (is_word(text, static_cast<std::size_t>(start), static_cast<std::size_t>(end))) {
      return static_cast<std::size_t>(end);
    }
    start = end;
  }
}

ByteRange Segmenter::word_range_at(std::string_view text, std::size_t offset) {
  offset = floor_char_boundary(text, offset);
  if (offset < text.size()) {
    if (!cache_) cache_ = std::make_unique<Cache>();
    icu::BreakIterator& it = cache_->get(Kind::Word, text);
    const auto at = static_cast<std::int32_t>(offset);
    const std::int32_t start = it.isBoundary(at) ? at : it.preceding(at);
    const std::int32_t end = it.next();
    // A space or punctuation segment is not a word, so the grapheme there is returned instead.
    // Example: offset 3 in "foo bar" gives {3, 4}.
    if (start != icu::BreakIterator::DONE && end != icu::BreakIterator::DONE &&
        is_word(text, static_cast<std::size_t>(start), static_cast<std::size_t>(end))) {
      return {static_cast<std::size_t>(start), static_cast<std::size_t>(end)};
    }
  }
  return grapheme_range_at(text, offset);
}

}  // namespace tovanel::ui::text
