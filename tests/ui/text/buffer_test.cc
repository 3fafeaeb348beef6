/*
 * Exercises the text Buffer through its public calls. Selections are byte offsets that the buffer
 * clamps to the text and to character starts, then sorts and merges. Movements and deletions step
 * by grapheme or by word, and a replacement remaps every other selection around the changed range.
 * Each test builds a buffer with `make` or `Buffer::from`, acts on it, then checks text,
 * selections, primary index and undo history. Selection changes alone never add an undo step,
 * while a typing run or a composition is one step however many calls it takes.
 */
#include "ui/text/buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tovanel::ui::text {
namespace {

using Selections = std::vector<Selection>;

// Sets the selections after construction, so each case starts from the given carets with an empty
// history; the default is one caret at offset 0 with primary index 0.
Buffer make(std::string_view text, Selections selections = {{0, 0}}, std::size_t primary = 0) {
  Buffer buffer = Buffer::from(text);
  buffer.set_selections_with_primary(std::move(selections), primary);
  return buffer;
}

// Undo everything, checking each step's text, then redo back to the end.
void expect_history(Buffer& buffer, const std::vector<std::string>& texts_newest_first) {
  // Saved before undoing so the redo loop can be checked to land exactly on the text the test had
  // reached.
  const std::string latest = buffer.text();
  for (const std::string& expected : texts_newest_first) {
    ASSERT_TRUE(buffer.undo()) << "expected undo to " << expected;
    EXPECT_EQ(buffer.text(), expected);
  }
  // One more undo must fail, so the history holds exactly as many steps as `texts_newest_first`
  // lists.
  EXPECT_FALSE(buffer.undo());
  while (buffer.redo()) {
  }
  EXPECT_EQ(buffer.text(), latest);
}

TEST(TextBuffer, StartsWithOneCaretAtZeroAndNoHistory) {
  Buffer buffer = Buffer::from("h\u00e9llo");
  EXPECT_EQ(buffer.text(), "h\u00e9llo");
  EXPECT_EQ(buffer.selections(), (Selections{{0, 0}}));
  EXPECT_EQ(buffer.primary(), 0u);
  EXPECT_FALSE(buffer.can_undo());
  EXPECT_FALSE(buffer.undo());
  EXPECT_FALSE(buffer.redo());
  EXPECT_FALSE(buffer.has_composition());
  EXPECT_FALSE(buffer.marked_range().has_value());
}

TEST(TextBuffer, IllFormedInputIsStoredAsReplacementCharacters) {
  // "a\xff" is 2 bytes in and 4 out, because the stray byte becomes U+FFFD, which is 3 bytes in
  // UTF-8. The caret at 99 then clamps to 4. The lone lead byte "\xc3" inserted there is repaired
  // the same way, so the text grows to 7 bytes and the caret sits after the insertion at 7.
  Buffer buffer = Buffer::from("a\xff");
  EXPECT_EQ(buffer.text(), "a\uFFFD");
  buffer.set_selection(Selection::caret(99));
  buffer.replace_selections("\xc3");
  EXPECT_EQ(buffer.text(), "a\uFFFD\uFFFD");
  EXPECT_EQ(buffer.selections(), (Selections{{7, 7}}));
}

TEST(TextBuffer, SetSelectionClampsToTextAndCharacters) {
  Buffer buffer = Buffer::from("a\U0001F600b");  // 😀 at [1,5)
  // The emoji spans [1,5) of a 6-byte text, so offset 3 falls back to its first byte 1 and 99
  // clamps to the end 6.
  buffer.set_selection({3, 99});
  EXPECT_EQ(buffer.selections(), (Selections{{1, 6}}));
  // The two carets at 6 merge into one, which sorts to index 1 after {0,0`}; primary index 2 named
  // one of those carets, so it follows it to 1.
  buffer.set_selections_with_primary({{6, 6}, {0, 0}, {6, 6}}, 2);
  EXPECT_EQ(buffer.selections(), (Selections{{0, 0}, {6, 6}}));
  EXPECT_EQ(buffer.primary(), 1u);
  EXPECT_FALSE(buffer.can_undo());  // selection changes are not undo steps
}

TEST(TextBuffer, MoveSelections) {
  // The joiners make the whole sequence one grapheme, so a caret at 1 crosses all of it to 19 in a
  // single NextGrapheme step.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 18 bytes
  // clang-format off
  const struct {
    const char* name;
    std::string text;
    // Selections are written {anchor, head}. With Extend only the head moves, so {5,6} by
    // PreviousWord becomes {5,4}: the head goes back to the start of "bar" at 4 while the anchor
    // stays at 5.
    Selections before;
    Movement movement;
    // In Move mode a non-empty selection collapses instead of stepping: Next movements go to its
    // larger end and Previous ones to its smaller, whichever way it runs. So {5,1} and {1,5} both
    // become {5,5} going forward.
    SelectionMode mode;
    // NextWord stops at the end of the current word, so in "ab cd ef" a caret at 4 inside "cd"
    // goes to 5, not to the end of "ef".
    Selections after;
  } cases[] = {
      {"caret over a zwj sequence", "a" + family + "b", {{1, 1}}, Movement::NextGrapheme, SelectionMode::Move, {{19, 19}}},
      {"caret back over a zwj sequence", "a" + family + "b", {{19, 19}}, Movement::PreviousGrapheme, SelectionMode::Move, {{1, 1}}},
      {"selection collapses to its end", "foo bar", {{5, 1}}, Movement::NextGrapheme, SelectionMode::Move, {{5, 5}}},
      {"selection collapses to its end by word", "foo bar", {{1, 5}}, Movement::NextWord, SelectionMode::Move, {{5, 5}}},
      {"selection collapses to its start", "foo bar", {{1, 5}}, Movement::PreviousGrapheme, SelectionMode::Move, {{1, 1}}},
      {"selection collapses to its start by word", "foo bar", {{5, 1}}, Movement::PreviousWord, SelectionMode::Move, {{1, 1}}},
      {"line end moves from the head", "foo bar\nbaz", {{5, 1}}, Movement::LineEnd, SelectionMode::Move, {{7, 7}}},
      {"document start from a selection", "foo bar", {{2, 5}}, Movement::DocumentStart, SelectionMode::Move, {{0, 0}}},
      {"extend keeps the anchor", "foo bar", {{1, 1}}, Movement::NextWord, SelectionMode::Extend, {{1, 3}}},
      {"extend backwards past the anchor", "foo bar", {{5, 6}}, Movement::PreviousWord, SelectionMode::Extend, {{5, 4}}},
      {"carets meeting merge", "ab cd", {{1, 1}, {4, 4}}, Movement::DocumentStart, SelectionMode::Move, {{0, 0}}},
      {"each caret moves by its own word", "ab cd ef", {{0, 0}, {4, 4}}, Movement::NextWord, SelectionMode::Move, {{2, 2}, {5, 5}}},
      {"at the end nothing moves", "ab", {{2, 2}}, Movement::NextGrapheme, SelectionMode::Move, {{2, 2}}},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Each case starts from a fresh buffer, so no result depends on an earlier case.
    Buffer buffer = make(c.text, c.before);
    buffer.move_selections(c.movement, c.mode);
    EXPECT_EQ(buffer.selections(), c.after) << c.name;
    // Movement is not an edit, so no case may leave an undo step.
    EXPECT_FALSE(buffer.can_undo()) << c.name;
  }
}

TEST(TextBuffer, ReplaceRangeMapsSelectionsAroundTheRange) {
  // "hello world": replace "lo w" [3,7) with "P".
  Buffer buffer = make("hello world", {{0, 1}, {3, 3}, {5, 5}, {7, 7}, {8, 10}}, 4);
  // The ends are put in order as [3,7), and the returned range covers the inserted "P" at [3,4).
  const ByteRange inserted = buffer.replace_range({7, 3}, "P");  // ends in either order
  EXPECT_EQ(inserted, (ByteRange{3, 4}));
  EXPECT_EQ(buffer.text(), "helPorld");
  // before: kept; at the start, inside and at the end: after the new text
  // (merging into one caret); after: shifted by -3.
  EXPECT_EQ(buffer.selections(), (Selections{{0, 1}, {4, 4}, {5, 7}}));
  // Primary index 4 named {8,10}; after the merge that selection sits at index 2, and the index
  // follows it.
  EXPECT_EQ(buffer.primary(), 2u);
  ASSERT_TRUE(buffer.undo());
  EXPECT_EQ(buffer.text(), "hello world");
  // Undo restores all five original selections, not a mapping of the merged ones.
  EXPECT_EQ(buffer.selections(), (Selections{{0, 1}, {3, 3}, {5, 5}, {7, 7}, {8, 10}}));
}

TEST(TextBuffer, ReplaceRangeClampsIntoCharacters) {
  Buffer buffer = Buffer::from("x\u6f22y");  // 漢 at [1,4)
  const ByteRange inserted =
      buffer.replace_range({2, 3}, "\u00e9");  // both inside 漢: empty range at 1
  // Both ends inside 漢 floor to 1, so nothing is removed and the 2-byte é goes in at [1,3).
  EXPECT_EQ(inserted, (ByteRange{1, 3}));
  EXPECT_EQ(buffer.text(), "x\u00e9\u6f22y");
  // After that insertion the text is 7 bytes with "y" at 6; the end 100 clamps to 7, so only "y"
  // is replaced.
  const ByteRange tail = buffer.replace_range({6, 100}, "!");
  EXPECT_EQ(tail, (ByteRange{6, 7}));
  EXPECT_EQ(buffer.text(), "x\u00e9\u6f22!");
}

TEST(TextBuffer, ReplaceRangeWithIdenticalText) {
  Buffer unchanged = make("abcdef", {{1, 1}});
  // Replacing "cd" with "cd" changes neither the text nor the caret at 1, which lies outside the
  // range, so no step is recorded.
  EXPECT_EQ(unchanged.replace_range({2, 4}, "cd"), (ByteRange{2, 4}));
  EXPECT_EQ(unchanged.text(), "abcdef");
  EXPECT_FALSE(unchanged.can_undo());

  // A caret inside the range still moves to its end, and that is undoable.
  Buffer moved = make("abcdef", {{3, 3}});
  EXPECT_EQ(moved.replace_range({2, 4}, "cd"), (ByteRange{2, 4}));
  EXPECT_EQ(moved.selections(), (Selections{{4, 4}}));
  ASSERT_TRUE(moved.undo());
  // The recorded step holds the earlier selection even though the text never changed.
  EXPECT_EQ(moved.selections(), (Selections{{3, 3}}));
}

TEST(TextBuffer, ReplaceSelectionsPlacesEachCaretAfterItsInsertion) {
  // "one" [0,3) selected, a caret at 7, "three" [8,13) selected backwards.
  Buffer buffer = make("one two three", {{0, 3}, {7, 7}, {13, 8}}, 2);
  // Replacements shift later offsets as they go. "one" becoming "__" moves everything after it by
  // -1, so the caret at 7 becomes 6 and gains "__" (+2). "three" at [8,13) thus reaches [9,14)
  // before its own replacement.
  buffer.replace_selections("__");
  EXPECT_EQ(buffer.text(), "__ two__ __");
  // Each selection collapses to a caret right after its insertion: 2, then 6+2=8, then 9+2=11.
  EXPECT_EQ(buffer.selections(), (Selections{{2, 2}, {8, 8}, {11, 11}}));
  EXPECT_EQ(buffer.primary(), 2u);
  ASSERT_TRUE(buffer.undo());
  EXPECT_EQ(buffer.text(), "one two three");
  // The backwards {13,8} comes back with its direction.
  EXPECT_EQ(buffer.selections(), (Selections{{0, 3}, {7, 7}, {13, 8}}));

  Buffer carets = make("ab", {{0, 0}, {1, 1}, {2, 2}});
  carets.replace_selections("\u6f22");
  EXPECT_EQ(carets.text(), "\u6f22a\u6f22b\u6f22");
  // Each insertion is 3 bytes and the carets were 1 byte apart, so they land at 3, 3+1+3=7 and
  // 7+1+3=11.
  EXPECT_EQ(carets.selections(), (Selections{{3, 3}, {7, 7}, {11, 11}}));
}

TEST(TextBuffer, ReplaceSelectionsWithNothingOnCaretsDoesNothing) {
  Buffer buffer = make("abc", {{1, 1}});
  // An empty insertion at carets removes nothing, so neither the text nor the history changes.
  buffer.replace_selections("");
  EXPECT_EQ(buffer.text(), "abc");
  EXPECT_FALSE(buffer.can_undo());
}

TEST(TextBuffer, TypingRunIsOneUndoStep) {
  Buffer buffer;
  buffer.type_text("a");
  buffer.type_text("b");
  buffer.type_text("c");
  EXPECT_EQ(buffer.text(), "abc");
  // Consecutive type_text calls extend one open typing group rather than each adding a step.
  EXPECT_TRUE(buffer.has_typing_group());
  expect_history(buffer, {""});

  // Typing, moving the caret, typing again: two steps.
  Buffer moved;
  moved.type_text("a");
  moved.type_text("b");
  // Moving the caret closes the group, so "c" starts a new step and the first undo returns to
  // "ab".
  moved.move_selections(Movement::PreviousGrapheme, SelectionMode::Move);
  moved.type_text("c");
  EXPECT_EQ(moved.text(), "acb");
  expect_history(moved, {"ab", ""});
}

TEST(TextBuffer, TypingWithSeveralCaretsAndMultibyteText) {
  Buffer buffer = make("ab", {{0, 0}, {2, 2}}, 1);
  buffer.type_text("\u65e5");
  // Each caret receives 3 + 8 = 11 bytes over the two calls.
  buffer.type_text("\U0001F44D\U0001F3FD");
  EXPECT_EQ(buffer.text(),
            "\u65e5\U0001F44D\U0001F3FD"
            "ab\u65e5\U0001F44D\U0001F3FD");
  // The first caret ends at 11. The second started at 2, then shifted 11 for the first caret's
  // insertion and 11 for its own, ending at 24.
  EXPECT_EQ(buffer.selections(), (Selections{{11, 11}, {24, 24}}));
  EXPECT_EQ(buffer.primary(), 1u);
  // The skin-tone modifier joins the thumbs-up into one 8-byte grapheme, so one step back lands at
  // 11-8=3 and 24-8=16.
  buffer.move_selections(Movement::PreviousGrapheme, SelectionMode::Move);
  EXPECT_EQ(buffer.selections(), (Selections{{3, 3}, {16, 16}}));
  // Both calls at both carets form a single step back to "ab".
  expect_history(buffer, {"ab"});
}

TEST(TextBuffer, Delete) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 18 bytes
  const std::string arabic =
      "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627";  // words [0,10) and [11,15)
  // clang-format off
  const struct {
    const char* name;
    std::string text;
    Selections before;
    // Extents by unit work as follows. A word backward from 9 in "foo bar  " skips the trailing
    // spaces and then "bar", stopping at 4; the Arabic case likewise stops at 11, after the space.
    // A grapheme extent takes a whole cluster, such as "e" plus U+0301 at [1,4) from a caret at 4.
    DeleteUnit unit;
    Direction direction;
    std::string text_after;
    // A non-empty selection is deleted as it stands and the unit is ignored, so {5,2} removes
    // [2,5). In "abc", carets at 1 and 2 deleting a word back reach [0,1) and [0,2), which are
    // removed once. A caret at 0 that can delete nothing stays put while another caret deletes.
    Selections after;
  } cases[] = {
      {"backspace removes a combining sequence", "xe\u0301y", {{4, 4}}, DeleteUnit::Grapheme, Direction::Backward, "xy", {{1, 1}}},
      {"backspace removes a zwj sequence", "a" + family, {{19, 19}}, DeleteUnit::Grapheme, Direction::Backward, "a", {{1, 1}}},
      {"delete removes a flag", "\U0001F1EF\U0001F1F5!", {{0, 0}}, DeleteUnit::Grapheme, Direction::Forward, "!", {{0, 0}}},
      {"word backward", "foo bar", {{7, 7}}, DeleteUnit::Word, Direction::Backward, "foo ", {{4, 4}}},
      {"word backward over spaces", "foo bar  ", {{9, 9}}, DeleteUnit::Word, Direction::Backward, "foo ", {{4, 4}}},
      {"word forward", "foo bar", {{0, 0}}, DeleteUnit::Word, Direction::Forward, " bar", {{0, 0}}},
      {"arabic word backward", arabic, {{15, 15}}, DeleteUnit::Word, Direction::Backward, arabic.substr(0, 11), {{11, 11}}},
      {"selection goes as it is", "foo bar", {{5, 2}}, DeleteUnit::Word, Direction::Forward, "foar", {{2, 2}}},
      {"several carets", "ab cd", {{2, 2}, {5, 5}}, DeleteUnit::Grapheme, Direction::Backward, "a c", {{1, 1}, {3, 3}}},
      {"overlapping extents merge", "abc", {{1, 1}, {2, 2}}, DeleteUnit::Word, Direction::Backward, "c", {{0, 0}}},
      {"caret at the start with another that can delete", "ab", {{0, 0}, {2, 2}}, DeleteUnit::Grapheme, Direction::Backward, "a", {{0, 0}, {1, 1}}},
  };
  // clang-format on
  for (const auto& c : cases) {
    Buffer buffer = make(c.text, c.before);
    buffer.delete_text(c.unit, c.direction);
    EXPECT_EQ(buffer.text(), c.text_after) << c.name;
    EXPECT_EQ(buffer.selections(), c.after) << c.name;
    // Each case's deletion, however many carets take part, is one undo step back to the original
    // text.
    ASSERT_TRUE(buffer.undo()) << c.name;
    EXPECT_EQ(buffer.text(), c.text) << c.name;
  }
}

TEST(TextBuffer, DeleteWithNothingToDeleteRecordsNothing) {
  const struct {
    Selections carets;
    Direction direction;
  } cases[] = {{{{0, 0}}, Direction::Backward}, {{{3, 3}}, Direction::Forward}};
  for (const auto& c : cases) {
    for (const DeleteUnit unit : {DeleteUnit::Grapheme, DeleteUnit::Word}) {
      Buffer buffer = make("abc", c.carets);
      // A caret at 0 going backward, or at 3 going forward in "abc", has nothing to delete under
      // either unit, so the buffer records no step.
      buffer.delete_text(unit, c.direction);
      EXPECT_EQ(buffer.text(), "abc");
      EXPECT_FALSE(buffer.can_undo());
    }
  }
}

TEST(TextBuffer, CompositionIsOneUndoStep) {
  Buffer buffer = make("ab", {{1, 1}});
  buffer.type_text("x");  // a typing run before the composition is its own step
  // The second argument is a selection inside the marked text, so {1,1} after "k" puts the caret
  // at 2+1=3.
  buffer.update_composition("k", {1, 1});
  EXPECT_EQ(buffer.text(), "axkb");
  // The marked text starts at 2, where the caret stood after typing "x".
  EXPECT_EQ(buffer.marked_range(), (ByteRange{2, 3}));
  buffer.update_composition("\u304b", {3, 3});
  EXPECT_EQ(buffer.text(),
            "ax\u304b"
            "b");
  // か is 3 bytes, so the marked range grows to [2,5) and the in-composition caret at 3 becomes
  // absolute 5.
  EXPECT_EQ(buffer.marked_range(), (ByteRange{2, 5}));
  EXPECT_EQ(buffer.selections(), (Selections{{5, 5}}));
  buffer.update_composition("\u304b\u306a", {0, 3});  // first character selected
  EXPECT_EQ(buffer.text(),
            "ax\u304b\u306a"
            "b");
  EXPECT_EQ(buffer.selections(), (Selections{{2, 5}}));
  // Offsets 2 and 5 fall inside 3-byte characters and floor to 0 and 3, giving the same absolute
  // {2,5} as before.
  buffer.update_composition("\u4eee\u540d", {2, 5});  // offsets inside characters move back
  EXPECT_EQ(buffer.selections(), (Selections{{2, 5}}));
  buffer.close_composition();
  EXPECT_FALSE(buffer.has_composition());
  EXPECT_EQ(buffer.text(),
            "ax\u4eee\u540d"
            "b");
  // The composition with all its updates is one step back to "axb"; the typing before it is
  // another step, back to "ab".
  expect_history(buffer, {"axb", "ab"});
}

TEST(TextBuffer, CompositionReplacesThePrimarySelectionAndShiftsTheOthers) {
  // Carets at 0 and 6, primary selection "cd" [2,4).
  Buffer buffer = make("abcdef", {{0, 0}, {2, 4}, {6, 6}}, 1);
  // The marked text replaces the primary's "cd", taking 4 bytes where 2 were. The caret at 6
  // therefore shifts to 8, and the in-composition caret at 4 lands at 2+4=6.
  buffer.update_composition("\U0001F600", {4, 4});
  EXPECT_EQ(buffer.text(),
            "ab\U0001F600"
            "ef");
  EXPECT_EQ(buffer.selections(), (Selections{{0, 0}, {6, 6}, {8, 8}}));
  EXPECT_EQ(buffer.primary(), 1u);
  buffer.update_composition("", {0, 0});  // input method cancels: marked text removed
  EXPECT_EQ(buffer.text(), "abef");
  // An empty update keeps the composition open, with an empty marked range at its start.
  EXPECT_EQ(buffer.marked_range(), (ByteRange{2, 2}));
  // Undo commits the composition first, then restores the state before it.
  ASSERT_TRUE(buffer.undo());
  EXPECT_EQ(buffer.text(), "abcdef");
  // The step restores the replaced "cd" selection and the primary index, not only the text.
  EXPECT_EQ(buffer.selections(), (Selections{{0, 0}, {2, 4}, {6, 6}}));
  EXPECT_EQ(buffer.primary(), 1u);
}

TEST(TextBuffer, AnyOtherOperationCommitsTheComposition) {
  Buffer typed = Buffer::from("");
  typed.update_composition("n", {1, 1});
  // Typing while composing first commits "n" as its own step, then inserts "!".
  typed.type_text("!");
  EXPECT_FALSE(typed.has_composition());
  EXPECT_EQ(typed.text(), "n!");
  expect_history(typed, {"n", ""});

  Buffer moved = Buffer::from("");
  moved.update_composition("n", {1, 1});
  // Moving commits the composition, whose text is then the only step.
  moved.move_selections(Movement::DocumentStart, SelectionMode::Move);
  EXPECT_FALSE(moved.has_composition());
  expect_history(moved, {""});
}

TEST(TextBuffer, UndoRedoAcrossTypingCompositionAndDeletion) {
  Buffer buffer;
  buffer.type_text("hello");
  buffer.type_text(" ");
  buffer.type_text("world");
  // The deletion ends the typing run, so "hello world" becoming "hello " is a separate step.
  buffer.delete_text(DeleteUnit::Word, Direction::Backward);
  buffer.update_composition("\u4e16", {3, 3});
  // {6,6} is the end of the 6-byte 世界, so the caret follows the marked text.
  buffer.update_composition("\u4e16\u754c", {6, 6});
  buffer.close_composition();
  buffer.delete_text(DeleteUnit::Grapheme, Direction::Backward);
  EXPECT_EQ(buffer.text(), "hello \u4e16");
  // The whole state is kept so the round trip can be checked for selections and primary, not just
  // text.
  const BufferState end = buffer.state();

  expect_history(buffer, {"hello \u4e16\u754c", "hello ", "hello world", ""});
  EXPECT_EQ(buffer.state(), end);

  // A new edit after undoing drops the redo history.
  ASSERT_TRUE(buffer.undo());
  ASSERT_TRUE(buffer.undo());
  // After two undos the text is "hello ", and this new edit discards the two redo steps.
  buffer.type_text("!");
  EXPECT_EQ(buffer.text(), "hello !");
  EXPECT_FALSE(buffer.redo());
  expect_history(buffer, {"hello ", "hello world", ""});
}

TEST(TextBuffer, FinishEditRecordsOnlyRealChanges) {
  Buffer buffer = Buffer::from("abc");
  // Passing the current state back unchanged records nothing.
  buffer.finish_edit(buffer.state());
  EXPECT_FALSE(buffer.can_undo());
  // A hand-built state is brought within the buffer's rules before it is kept.
  buffer.finish_edit({"x\xff", {{9, 9}, {0, 0}}, 5});
  ASSERT_TRUE(buffer.undo());
  EXPECT_EQ(buffer.text(), "x\uFFFD");
  EXPECT_EQ(buffer.selections(), (Selections{{0, 0}, {4, 4}}));
  EXPECT_EQ(buffer.primary(), 0u);
}

TEST(TextBuffer, SegmentationFollowsTextChanges) {
  // Every edit below keeps the text's length (and, for a short string, its
  // address): a cache that missed one would answer from the old text. Both
  // kinds of segmentation are queried between edits so both stay bound.
  Buffer buffer = Buffer::from("ab cd");
  // Asks for both grapheme and word boundaries from 0, so both segmentations are used after every
  // edit.
  const auto next_from_zero = [&buffer] {
    return std::pair{buffer.moved_offset(0, Movement::NextGrapheme),
                     buffer.moved_offset(0, Movement::NextWord)};
  };
  using Next = std::pair<std::size_t, std::size_t>;
  EXPECT_EQ(next_from_zero(), (Next{1, 2}));

  buffer.set_selection({1, 2});
  // "b" becomes a space, giving "a  cd", so the first word now ends at 1.
  buffer.replace_selections(" ");
  ASSERT_EQ(buffer.text(), "a  cd");
  EXPECT_EQ(next_from_zero(), (Next{1, 1}));

  // é is 2 bytes for the 2 removed, keeping the length at 5; its single grapheme ends at 2, and so
  // does the word.
  EXPECT_EQ(buffer.replace_range({0, 2}, "\u00e9"), (ByteRange{0, 2}));
  ASSERT_EQ(buffer.text(), "\u00e9 cd");
  EXPECT_EQ(next_from_zero(), (Next{2, 2}));

  ASSERT_TRUE(buffer.undo());
  EXPECT_EQ(next_from_zero(), (Next{1, 1}));
  ASSERT_TRUE(buffer.redo());
  EXPECT_EQ(next_from_zero(), (Next{2, 2}));

  buffer.set_selection({0, 2});
  // The marked "ab" replaces the selected [0,2), restoring "ab cd" with the same length.
  buffer.update_composition("ab", {2, 2});
  ASSERT_EQ(buffer.text(), "ab cd");
  EXPECT_EQ(next_from_zero(), (Next{1, 2}));

  // A copy keeps working after the original changes or goes away.
  Buffer copy = buffer;
  buffer.replace_selections("\U0001F44D\U0001F3FD");
  // 👍🏽 inserted at the caret at 2 is one 8-byte grapheme, so it ends at 10.
  EXPECT_EQ(buffer.moved_offset(2, Movement::NextGrapheme), 10u);
  // The copy still segments its own "ab cd".
  EXPECT_EQ(copy.moved_offset(0, Movement::NextGrapheme), 1u);
  Buffer moved = std::move(copy);
  // From 4, inside "cd", the previous word start is 3.
  EXPECT_EQ(moved.moved_offset(4, Movement::PreviousWord), 3u);
}

}  // namespace
}  // namespace tovanel::ui::text
