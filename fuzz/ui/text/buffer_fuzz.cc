// Drives a Buffer through a random sequence of operations with random
// offsets and texts (well-formed pieces of real Unicode and raw bytes), and
// checks the buffer's invariants after every operation.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "ui/text/boundaries.h"
#include "ui/text/buffer.h"
#include "ui/text/normalize_selections.h"
#include "ui/text/utf8.h"

namespace {

using namespace tovanel::ui::text;

// Prints the failed condition's own source text and the line of the REQUIRE to stderr before
// aborting, so a crash names the broken invariant. The do/while(0) wrapper makes the macro one
// statement, which the unbraced `if (i > 0) REQUIRE(...)` in check relies on.
#define REQUIRE(condition)                                                            \
  do {                                                                                \
    if (!(condition)) {                                                               \
      std::fprintf(stderr, "invariant failed: %s (line %d)\n", #condition, __LINE__); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

// Fixed pieces for building texts: short words, separators, a number, LF and CRLF line breaks, and
// multi-code-point sequences from several scripts, including a lone U+200D. These are cases where
// grapheme and word steps differ from byte or code point steps.
constexpr std::array<std::string_view, 18> kPieces = {
    "a",
    "foo",
    " ",
    "bar",
    "\n",
    ",",
    "e\u0301",
    "\U0001F44D\U0001F3FD",
    "\U0001F468\u200D\U0001F469\u200D\U0001F467",
    "\U0001F1EF\U0001F1F5",
    "\u6f22\u5b57",
    "\u304b\u306a",
    "\u0645\u0631\u062d\u0628\u0627",
    "\uC548\uB155",
    "\r\n",
    "3.14",
    "can't",
    "\u200D",
};

// Half the time the text is up to 24 raw bytes, which may be ill-formed UTF-8 and so reach the
// buffer's conversion. Otherwise it is 0 to 6 pieces joined together, so an empty string is
// possible on both paths.
std::string pick_text(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return in.ConsumeRandomLengthString(24);
  std::string text;
  const int pieces = in.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < pieces; ++i)
    text += kPieces[in.ConsumeIntegralInRange<std::size_t>(0, kPieces.size() - 1)];
  return text;
}

// The range runs 3 bytes past the end, so out-of-range offsets and offsets inside a multi-byte
// character both reach the buffer. For example, a 5-byte text gives 0..8.
std::size_t pick_offset(FuzzedDataProvider& in, const Buffer& buffer) {
  return in.ConsumeIntegralInRange<std::size_t>(0, buffer.text().size() + 3);
}

// Gives 0 to 5 selections, each with an independently drawn anchor and head. Empty lists,
// reversed, overlapping and duplicate selections can therefore all reach the buffer's
// normalization.
std::vector<Selection> pick_selections(FuzzedDataProvider& in, const Buffer& buffer) {
  std::vector<Selection> list(in.ConsumeIntegralInRange(0, 5));
  for (Selection& s : list) s = {pick_offset(in, buffer), pick_offset(in, buffer)};
  return list;
}

// Tests half-open membership, except that the text's end offset also counts as inside a range that
// ends there. For a 4-byte text, {2,4} contains 4, but {2,3} does not contain 3.
bool contains(ByteRange range, std::size_t offset, std::size_t length) {
  return range.start <= offset && (offset < range.end || (offset == length && range.end == length));
}

// Also consumes fuzz bytes for its probe offset, so every check shifts what the following
// operations read.
void check(const Buffer& buffer, FuzzedDataProvider& in) {
  const std::string& text = buffer.text();
  const auto& selections = buffer.selections();
  REQUIRE(tovanel::base::is_valid_utf8(text));
  REQUIRE(!selections.empty());
  REQUIRE(buffer.primary() < selections.size());
  for (std::size_t i = 0; i < selections.size(); ++i) {
    REQUIRE(is_char_boundary(text, selections[i].anchor));
    REQUIRE(is_char_boundary(text, selections[i].head));
    // Selections must be sorted and separated by at least one byte, so selections that touch or
    // overlap must already have been merged.
    if (i > 0) REQUIRE(selections[i].start() > selections[i - 1].end());
  }
  // Normalized selections are a fixed point of normalization.
  REQUIRE(normalize_selections(selections, text, buffer.primary()) ==
          (NormalizedSelections{selections, buffer.primary()}));
  // A composition exists exactly when there is a marked range.
  REQUIRE(buffer.has_composition() == buffer.marked_range().has_value());
  if (const auto marked = buffer.marked_range()) {
    REQUIRE(marked->start <= marked->end);
    REQUIRE(is_char_boundary(text, marked->start));
    REQUIRE(is_char_boundary(text, marked->end));
  }

  // Undo then redo (and redo then undo) returns the same state. Done on
  // copies so the pending groups of the run under test stay untouched.
  {
    Buffer copy = buffer;
    const BufferState before = copy.state();
    // A buffer with nothing to undo has nothing to check. A successful undo must be redoable back
    // to the exact prior state.
    if (copy.undo()) {
      REQUIRE(copy.redo());
      REQUIRE(copy.state() == before);
    }
  }
  {
    Buffer copy = buffer;
    const BufferState before = copy.state();
    if (copy.redo()) {
      REQUIRE(copy.undo());
      REQUIRE(copy.state() == before);
    }
  }

  // The buffer's cached segmentation agrees with a fresh one, and every
  // movement lands on a character boundary on the right side of the offset.
  const std::size_t offset = pick_offset(in, buffer);
  // Rounds the probe down to a character boundary. The directional expectations below compare
  // against this rounded value, because the probe itself may lie past the end or inside a
  // character.
  const std::size_t at = floor_char_boundary(text, offset);
  // Values 0..7 are the same range that case 2 casts to Movement. For each one, the buffer's
  // cached answer must equal the free function's answer over the raw text.
  for (std::uint8_t m = 0; m <= 7; ++m) {
    const auto movement = static_cast<Movement>(m);
    const std::size_t moved = buffer.moved_offset(offset, movement);
    REQUIRE(moved == moved_offset(text, offset, movement));
    REQUIRE(is_char_boundary(text, moved));
  }
  const std::size_t previous = buffer.moved_offset(offset, Movement::PreviousGrapheme);
  const std::size_t next = buffer.moved_offset(offset, Movement::NextGrapheme);
  // At the start, a backward step stays at 0; elsewhere it must go strictly back. For example,
  // with at == 5 the result must be below 5, and at the end a forward step stays put.
  REQUIRE(at == 0 ? previous == 0 : previous < at);
  REQUIRE(at == text.size() ? next == at : next > at);
  const std::size_t previous_word = buffer.moved_offset(offset, Movement::PreviousWord);
  const std::size_t next_word = buffer.moved_offset(offset, Movement::NextWord);
  REQUIRE(at == 0 ? previous_word == 0 : previous_word < at);
  REQUIRE(at == text.size() ? next_word == at : next_word > at);
  // Each range at the probe must cover the rounded offset, including the end-of-text case that
  // contains allows.
  REQUIRE(contains(buffer.grapheme_range_at(offset), at, text.size()));
  REQUIRE(contains(buffer.word_range_at(offset), at, text.size()));
  REQUIRE(contains(buffer.line_range_at(offset), at, text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Buffer buffer = Buffer::from(pick_text(in));
  check(buffer, in);
  for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
    // Picks one of 16 operations. Typing (5, 6) and composition (8, 9) get double weight, and 15
    // falls to the flush in default.
    switch (in.ConsumeIntegralInRange(0, 15)) {
      case 0:
        buffer.set_selection({pick_offset(in, buffer), pick_offset(in, buffer)});
        break;
      case 1:
        // The primary index goes up to 6 while at most 5 selections are drawn, so an out-of-range
        // primary reaches the buffer.
        buffer.set_selections_with_primary(pick_selections(in, buffer),
                                           in.ConsumeIntegralInRange(0, 6));
        break;
      case 2:
        buffer.move_selections(static_cast<Movement>(in.ConsumeIntegralInRange(0, 7)),
                               in.ConsumeBool() ? SelectionMode::Extend : SelectionMode::Move);
        break;
      case 3: {
        const ByteRange range{pick_offset(in, buffer), pick_offset(in, buffer)};
        const std::string text = pick_text(in);
        // The returned inserted range must lie inside the new text on character boundaries, even
        // when the requested range was reversed or out of bounds.
        const ByteRange inserted = buffer.replace_range(range, text);
        REQUIRE(inserted.end <= buffer.text().size());
        REQUIRE(is_char_boundary(buffer.text(), inserted.start) &&
                is_char_boundary(buffer.text(), inserted.end));
        break;
      }
      case 4:
        buffer.replace_selections(pick_text(in));
        break;
      case 5:
      case 6: {
        const std::string text = pick_text(in);
        // The caret count is taken before typing. Only when typing keeps that count, with no
        // selections merged, can each caret be paired with its own copy of the text.
        const std::size_t carets = buffer.selections().size();
        buffer.type_text(text);
        REQUIRE(buffer.has_typing_group());
        // Each caret ends right after a copy of the (well-formed) text.
        const std::string typed = to_valid_utf8(text);
        if (!typed.empty() && buffer.selections().size() == carets) {
          for (const Selection& s : buffer.selections()) {
            // For example, typing "ab" must leave each caret at a head h where the bytes [h-2, h)
            // are "ab".
            REQUIRE(s.is_caret() && s.head >= typed.size());
            REQUIRE(buffer.text().compare(s.head - typed.size(), typed.size(), typed) == 0);
          }
        }
        break;
      }
      case 7:
        buffer.delete_text(in.ConsumeBool() ? DeleteUnit::Word : DeleteUnit::Grapheme,
                           in.ConsumeBool() ? Direction::Backward : Direction::Forward);
        break;
      case 8:
      case 9: {
        const std::string marked = pick_text(in);
        // The selection inside the marked text may run up to 2 bytes past its end, and its bounds
        // may be reversed.
        const ByteRange selected{in.ConsumeIntegralInRange<std::size_t>(0, marked.size() + 2),
                                 in.ConsumeIntegralInRange<std::size_t>(0, marked.size() + 2)};
        buffer.update_composition(marked, selected);
        REQUIRE(buffer.has_composition());
        // The marked range spans exactly the converted marked text; for example, 3 well-formed
        // bytes give a length of 3.
        REQUIRE(buffer.marked_range()->length() == to_valid_utf8(marked).size());
        break;
      }
      case 10:
        buffer.close_composition();
        break;
      case 11:
        static_cast<void>(buffer.undo());
        break;
      case 12:
        static_cast<void>(buffer.redo());
        break;
      case 13:
        buffer.finish_edit({pick_text(in), pick_selections(in, buffer),
                            in.ConsumeIntegralInRange<std::size_t>(0, 6)});
        break;
      case 14:
        if (in.ConsumeBool()) {
          buffer.open_typing_group();
        } else {
          buffer.close_typing_group();
        }
        break;
      default:
        buffer.flush_pending_groups();
        // A flush must leave neither a typing group nor a composition open.
        REQUIRE(!buffer.has_typing_group() && !buffer.has_composition());
        break;
    }
    check(buffer, in);
  }
  return 0;
}
