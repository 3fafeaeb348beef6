#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/text/buffer_state.h"
#include "ui/text/byte_range.h"
#include "ui/text/movement.h"
#include "ui/text/normalize_selections.h"
#include "ui/text/segmenter.h"
#include "ui/text/selection.h"
#include "ui/text/undo_history.h"

namespace tovanel::ui::text {

// The model behind an editable text field: one UTF-8 string, one or more
// selections with a primary one, whole-snapshot undo and redo histories
// (bounded, oldest steps dropped first: see UndoHistory), and
// two pending edit groups (a run of typing; an input-method composition).
//
// Invariants, true after every operation:
// - the text is well-formed UTF-8 (ill-formed input is stored with U+FFFD
//   in place of each ill-formed sequence);
// - the selections are normalized (see normalize_selections): sorted,
//   non-overlapping, on character boundaries, never empty; primary is valid;
// - while a composition is active, marked_range() lies within the text on
//   character boundaries.
//
// No operation fails: offsets from callers are limited to the text and moved
// back to character boundaries. Break iterators are cached per buffer and
// rebound after every text change. Not thread-safe.
class Buffer {
 public:
  // An empty buffer with one caret at 0.
  Buffer() = default;

  // A buffer holding `text`, one caret at 0, no history, no pending groups.
  [[nodiscard]] static Buffer from(std::string_view text);

  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  [[nodiscard]] const std::vector<Selection>& selections() const noexcept { return selections_; }
  [[nodiscard]] std::size_t primary() const noexcept { return primary_; }
  [[nodiscard]] Selection primary_selection() const noexcept { return selections_[primary_]; }
  // A full copy of text, selections and primary.
  [[nodiscard]] BufferState state() const { return {text_, selections_, primary_}; }

  [[nodiscard]] bool can_undo() const noexcept { return !undo_stack_.empty(); }
  [[nodiscard]] bool can_redo() const noexcept { return !redo_stack_.empty(); }
  [[nodiscard]] bool has_typing_group() const noexcept { return typing_group_.has_value(); }
  [[nodiscard]] bool has_composition() const noexcept { return composition_group_.has_value(); }
  // The uncommitted marked text of the active composition, if any.
  [[nodiscard]] std::optional<ByteRange> marked_range() const noexcept;

  // Selection changes. Each flushes the pending groups first and is not an
  // undo step of its own.
  void set_selection(Selection selection);
  void set_selections_with_primary(std::vector<Selection> selections, std::size_t primary);
  // Moves every caret by `movement`. Extending keeps each anchor and moves the
  // head; moving collapses a non-empty selection to its end (next grapheme or
  // word), its start (previous grapheme or word), or to where the movement
  // takes its head (line and document movements).
  void move_selections(Movement movement, SelectionMode mode);

  // Queries on the buffer's text through its cached segmentation.
  [[nodiscard]] std::size_t moved_offset(std::size_t offset, Movement movement) const;
  [[nodiscard]] ByteRange line_range_at(std::size_t offset) const noexcept;
  [[nodiscard]] ByteRange word_range_at(std::size_t offset) const;
  [[nodiscard]] ByteRange grapheme_range_at(std::size_t offset) const;

  // Replaces [min, max) of `range` (limited to the text and to character
  // boundaries) with `text` as one undo step, and returns where the new text
  // now lies. Selection offsets before the range stay, those after it shift,
  // those at or inside it move to the end of the new text. Replacing a range
  // with identical bytes changes at most the selections (recorded only when
  // they change).
  [[nodiscard]] ByteRange replace_range(ByteRange range, std::string_view text);

  // Replaces every selection with `text`, leaving a caret after each
  // insertion. Commits an active composition first. Joins the typing group
  // when one is pending; otherwise it is an undo step of its own.
  void replace_selections(std::string_view text);

  // Typing: the first typed text of a run opens the typing group, later text
  // joins it, so a run of typing is one undo step. Any other edit, selection
  // change, composition update, undo or redo closes the group.
  void type_text(std::string_view text);
  // Opens the typing group (snapshot of the current state) unless one is
  // pending; commits an active composition first.
  void open_typing_group();
  // Records the pending typing run as an undo step (if it changed anything).
  void close_typing_group();

  // Deletes each non-empty selection, or from each caret to the neighbouring
  // grapheme or word boundary in `direction`, as one undo step. Nothing
  // happens, and nothing is recorded, when there is nothing to delete.
  void delete_text(DeleteUnit unit, Direction direction);

  // Input-method composition. The first update replaces the primary
  // selection, later ones replace the current marked text; the primary
  // becomes `selected` (relative to `marked`) and the marked range covers
  // `marked`. The whole composition is one undo step, recorded when it is
  // closed (close_composition, or any flush).
  void update_composition(std::string_view marked, ByteRange selected);
  // Commits the marked text as it stands and records the composition step.
  void close_composition();

  // Closes the typing group, then the composition group.
  void flush_pending_groups();

  // Records `before` as an undo step unless it equals the current state; a
  // new step clears the redo history.
  void finish_edit(BufferState before);

  // Flush the pending groups, then step back or forward through the history.
  // Return whether a state was restored.
  [[nodiscard]] bool undo();
  [[nodiscard]] bool redo();

 private:
  struct Composition {
    BufferState before;
    ByteRange marked;
  };

  void store(NormalizedSelections normalized);
  [[nodiscard]] NormalizedSelections normalized(std::vector<Selection> list,
                                                std::size_t primary) const;
  // Replaces each (normalized) selection with `text`, leaving carets after the
  // insertions. Records nothing.
  void replace_each_selection(std::string_view text);
  void restore(BufferState state);
  // finish_edit for the buffer's own snapshots, which need no checking.
  void record(BufferState before);
  [[nodiscard]] bool step(UndoHistory& from, UndoHistory& to);

  std::string text_;
  std::vector<Selection> selections_{Selection::caret(0)};
  std::size_t primary_ = 0;
  UndoHistory undo_stack_;
  UndoHistory redo_stack_;
  std::optional<BufferState> typing_group_;
  std::optional<Composition> composition_group_;
  // Segmentation state for text_; invalidated on every text change.
  mutable Segmenter segmenter_;
};

}  // namespace tovanel::ui::text
