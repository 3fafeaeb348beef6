/*
 * Holds an editable UTF-8 text with a list of selections and a primary index, and keeps undo and
 * redo histories of whole BufferState snapshots. An edit takes a snapshot before it changes text
 * or selections, then passes it to record, which pushes it only when something changed and then
 * clears redo. Typing and input-method composition keep their snapshot open across many calls, so
 * a whole run becomes one undo step. Most other edits, selection changes and undo or redo first
 * flush those open groups to keep history in order. Each text change invalidates the kept
 * Segmenter.
 */
#include "ui/text/buffer.h"

#include <algorithm>
#include <utility>

#include "base/utf8.h"
#include "ui/text/boundaries.h"
#include "ui/text/utf8.h"

namespace tovanel::ui::text {
namespace {

// Where an offset lands when [range.start, range.end] is replaced by
// `inserted` bytes. Both ends count as inside, so a caret at the insertion
// point ends up after the new text.
std::size_t map_offset(std::size_t offset, ByteRange range, std::size_t inserted) {
  // e.g. replacing [2,5] with 1 byte: offset 1 stays at 1, offset 7 becomes 7 - 3 + 1 = 5, and
  // offset 3 lands at 2 + 1 = 3.
  if (offset < range.start) return offset;
  if (offset > range.end) return offset - range.length() + inserted;
  return range.start + inserted;
}

Selection map_selection(Selection s, ByteRange range, std::size_t inserted) {
  return {map_offset(s.anchor, range, inserted), map_offset(s.head, range, inserted)};
}

}  // namespace

Buffer Buffer::from(std::string_view text) {
  Buffer buffer;
  // Goes through to_valid_utf8, as every inserted string below does.
  buffer.text_ = to_valid_utf8(text);
  return buffer;
}

std::optional<ByteRange> Buffer::marked_range() const noexcept {
  if (!composition_group_) return std::nullopt;
  return composition_group_->marked;
}

NormalizedSelections Buffer::normalized(std::vector<Selection> list, std::size_t primary) const {
  return normalize_selections(std::move(list), text_, primary);
}

// Stores without checking; every caller passes the result of normalized().
void Buffer::store(NormalizedSelections normalized) {
  selections_ = std::move(normalized.selections);
  primary_ = normalized.primary;
}

void Buffer::set_selection(Selection selection) {
  flush_pending_groups();
  store(normalized({selection}, 0));
}

void Buffer::set_selections_with_primary(std::vector<Selection> selections, std::size_t primary) {
  flush_pending_groups();
  store(normalized(std::move(selections), primary));
}

// Extend keeps each anchor and moves only the head; otherwise every selection becomes a caret.
void Buffer::move_selections(Movement movement, SelectionMode mode) {
  flush_pending_groups();
  std::vector<Selection> moved;
  moved.reserve(selections_.size());
  for (const Selection& s : selections_) {
    if (mode == SelectionMode::Extend) {
      moved.push_back({s.anchor, moved_offset(s.head, movement)});
      continue;
    }
    std::size_t to = 0;
    if (s.is_caret()) {
      to = moved_offset(s.head, movement);
    } else {
      // A selection collapses toward the movement before the caret moves on,
      // matching how a single arrow press leaves a selection.
      switch (movement) {
        case Movement::NextGrapheme:
        case Movement::NextWord:
          to = s.end();
          break;
        case Movement::PreviousGrapheme:
        case Movement::PreviousWord:
          to = s.start();
          break;
        default:
          to = moved_offset(s.head, movement);
          break;
      }
    }
    moved.push_back(Selection::caret(to));
  }
  // The moved list keeps the old order, so the old primary index still points at the same
  // selection.
  store(normalized(std::move(moved), primary_));
}

std::size_t Buffer::moved_offset(std::size_t offset, Movement movement) const {
  return text::moved_offset(segmenter_, text_, offset, movement);
}

ByteRange Buffer::line_range_at(std::size_t offset) const noexcept {
  return text::line_range_at(text_, offset);
}

ByteRange Buffer::word_range_at(std::size_t offset) const {
  return segmenter_.word_range_at(text_, offset);
}

ByteRange Buffer::grapheme_range_at(std::size_t offset) const {
  return segmenter_.grapheme_range_at(text_, offset);
}

// Both ends are snapped to character boundaries and then ordered, so a reversed range works. The
// return value is where the inserted text now lies.
ByteRange Buffer::replace_range(ByteRange range, std::string_view text) {
  flush_pending_groups();
  const std::size_t a = floor_char_boundary(text_, range.start);
  const std::size_t b = floor_char_boundary(text_, range.end);
  const ByteRange target{std::min(a, b), std::max(a, b)};
  const std::string inserted = to_valid_utf8(text);
  const ByteRange result{target.start, target.start + inserted.size()};

  std::vector<Selection> mapped;
  mapped.reserve(selections_.size());
  for (const Selection& s : selections_)
    mapped.push_back(map_selection(s, target, inserted.size()));

  // When the bytes already match, the text and Segmenter are left alone. Selections mapped through
  // the range may still move (a caret inside it goes to its end), and that move alone is recorded
  // as an undo step.
  if (text_.compare(target.start, target.length(), inserted) == 0) {
    NormalizedSelections next = normalized(std::move(mapped), primary_);
    // Nothing changed at all, so no history entry is made.
    if (next.selections == selections_ && next.primary == primary_) return result;
    BufferState before = state();
    store(std::move(next));
    record(std::move(before));
    return result;
  }

  BufferState before = state();
  text_.replace(target.start, target.length(), inserted);
  segmenter_.invalidate();
  store(normalized(std::move(mapped), primary_));
  record(std::move(before));
  return result;
}

// Records no history, so callers take the snapshot. Both paths rely on selections_ being in
// ascending, non-overlapping order, since the forward pass copies from copied up to each start.
void Buffer::replace_each_selection(std::string_view text) {
  std::vector<Selection> carets;
  carets.reserve(selections_.size());
  if (selections_.size() == 1) {
    const ByteRange r = selections_.front().range();
    text_.replace(r.start, r.length(), text);
    carets.push_back(Selection::caret(r.start + text.size()));
  } else {
    // One forward pass instead of replacing from the last selection to the
    // first: the same result (each caret lands at its start plus the growth
    // of every earlier replacement) without moving the tail once per caret.
    std::string out;
    std::size_t grown = text_.size();
    // Final size for reserve; e.g. 10 bytes with two 2-byte selections and text "xyz" gives 10 - 2
    // + 3 - 2 + 3 = 12.
    for (const Selection& s : selections_) grown = grown - s.range().length() + text.size();
    out.reserve(grown);
    std::size_t copied = 0;
    for (const Selection& s : selections_) {
      out.append(text_, copied, s.start() - copied);
      out.append(text);
      // The caret sits right after this copy of the text, in the new text's offsets.
      carets.push_back(Selection::caret(out.size()));
      copied = s.end();
    }
    out.append(text_, copied, std::string::npos);
    text_ = std::move(out);
  }
  segmenter_.invalidate();
  store(normalized(std::move(carets), primary_));
}

void Buffer::replace_selections(std::string_view text) {
  close_composition();
  const bool all_carets = std::all_of(selections_.begin(), selections_.end(),
                                      [](const Selection& s) { return s.is_caret(); });
  // An empty insert over carets with no typing run open would change nothing, so it returns before
  // taking a snapshot.
  if (text.empty() && !typing_group_ && all_carets) return;
  const std::string inserted = to_valid_utf8(text);
  std::optional<BufferState> before;
  // Inside a typing run the group already holds the state from before the run, so no per-call
  // snapshot is taken; the run is recorded when the group closes.
  if (!typing_group_) before = state();
  replace_each_selection(inserted);
  if (before) record(std::move(*before));
}

void Buffer::type_text(std::string_view text) {
  open_typing_group();
  replace_selections(text);
}

void Buffer::open_typing_group() {
  if (typing_group_) return;
  // Committing first keeps the history in order: the composition's step must
  // come before the typing run that follows it.
  close_composition();
  // The state before the first keystroke becomes the run's single undo point.
  typing_group_ = state();
}

void Buffer::close_typing_group() {
  if (!typing_group_) return;
  BufferState before = std::move(*typing_group_);
  typing_group_.reset();
  record(std::move(before));
}

// Each caret grows by one grapheme or word in the given direction, and non-empty selections are
// deleted as they are. If no caret grew and normalization changed nothing, it returns without a
// history entry, e.g. deleting backward at offset 0.
void Buffer::delete_text(DeleteUnit unit, Direction direction) {
  flush_pending_groups();
  std::vector<Selection> extended;
  extended.reserve(selections_.size());
  bool all_empty = true;
  for (const Selection& s : selections_) {
    if (!s.is_caret()) {
      extended.push_back(s);
      all_empty = false;
      continue;
    }
    const Movement movement =
        unit == DeleteUnit::Word
            ? (direction == Direction::Backward ? Movement::PreviousWord : Movement::NextWord)
            : (direction == Direction::Backward ? Movement::PreviousGrapheme
                                                : Movement::NextGrapheme);
    // The anchor stays at the caret and the head goes to the moved offset, so the deleted span
    // lies between them in either direction.
    const Selection grown{s.head, moved_offset(s.head, movement)};
    all_empty = all_empty && grown.is_caret();
    extended.push_back(grown);
  }
  NormalizedSelections next = normalized(std::move(extended), primary_);
  if (all_empty && next.selections == selections_) return;
  BufferState before = state();
  store(std::move(next));
  replace_each_selection("");
  record(std::move(before));
}

// Replaces the marked range with the new marked text; on the first update it replaces the primary
// selection instead. The snapshot is taken only on that first update, so the whole composition is
// one undo step.
void Buffer::update_composition(std::string_view marked, ByteRange selected) {
  close_typing_group();
  const std::string inserted = to_valid_utf8(marked);
  ByteRange range;
  if (!composition_group_) {
    composition_group_ = Composition{state(), {}};
    range = primary_selection().range();
  } else {
    // Every text change outside a composition update closes the composition,
    // so the marked range still describes the text; limiting it is a guard.
    const std::size_t a = floor_char_boundary(text_, composition_group_->marked.start);
    const std::size_t b = floor_char_boundary(text_, composition_group_->marked.end);
    range = {std::min(a, b), std::max(a, b)};
  }

  std::vector<Selection> list;
  list.reserve(selections_.size());
  // selected is relative to the marked text, e.g. a range starting at 10 with selected [2,2] puts
  // the primary caret at 12. It goes first, which is why primary index 0 is stored below.
  list.push_back({range.start + floor_char_boundary(inserted, selected.start),
                  range.start + floor_char_boundary(inserted, selected.end)});
  for (std::size_t i = 0; i < selections_.size(); ++i) {
    // The other selections shift by the size change of the marked range.
    if (i != primary_) list.push_back(map_selection(selections_[i], range, inserted.size()));
  }

  text_.replace(range.start, range.length(), inserted);
  segmenter_.invalidate();
  store(normalized(std::move(list), 0));
  composition_group_->marked = {range.start, range.start + inserted.size()};
}

void Buffer::close_composition() {
  if (!composition_group_) return;
  BufferState before = std::move(composition_group_->before);
  composition_group_.reset();
  record(std::move(before));
}

void Buffer::flush_pending_groups() {
  close_typing_group();
  close_composition();
}

void Buffer::finish_edit(BufferState before) {
  // Undo restores this state verbatim, so one built by hand must meet the
  // buffer's invariants too.
  if (!base::is_valid_utf8(before.text)) before.text = to_valid_utf8(before.text);
  NormalizedSelections fixed =
      normalize_selections(std::move(before.selections), before.text, before.primary);
  before.selections = std::move(fixed.selections);
  before.primary = fixed.primary;
  record(std::move(before));
}

// A snapshot equal to the current state is dropped, so an edit that changed nothing leaves redo
// intact.
void Buffer::record(BufferState before) {
  if (before.text == text_ && before.selections == selections_ && before.primary == primary_)
    return;
  undo_stack_.push(std::move(before));
  redo_stack_.clear();
}

bool Buffer::undo() {
  flush_pending_groups();
  return step(undo_stack_, redo_stack_);
}

bool Buffer::redo() {
  flush_pending_groups();
  return step(redo_stack_, undo_stack_);
}

// The current state is pushed onto the opposite history before restoring, so undo followed by redo
// returns to the same state. An empty history returns false and changes nothing.
bool Buffer::step(UndoHistory& from, UndoHistory& to) {
  std::optional<BufferState> target = from.pop();
  if (!target) return false;
  // Moving the current text into the other history avoids copying it.
  to.push(BufferState{std::move(text_), std::move(selections_), primary_});
  restore(std::move(*target));
  return true;
}

void Buffer::restore(BufferState state) {
  text_ = std::move(state.text);
  selections_ = std::move(state.selections);
  primary_ = state.primary;
  // The restored text needs fresh segmentation.
  segmenter_.invalidate();
}

}  // namespace tovanel::ui::text
