/*
 * Implements a single-line Qt text field on top of ui::text::Buffer. Key, mouse, input-method and
 * accessibility events become buffer operations, and line breaks are stripped from text on its way
 * in. Each edit ends in did_change, which raises revision_ and offers the text to on_change_.
 * Every state change ends in notify, which repaints. prepaint runs on each paint: it reshapes the
 * text, builds the LayoutSnapshot that hit tests and vertical moves read, applies any pending
 * autoscroll and publishes accessibility events, so operations that need the layout fall back or
 * do nothing before the first paint. Offsets are bytes inside and UTF-16 units at the platform
 * boundary.
 */
#include "desktop/widgets/text_editor/text_editor.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fatal.h"
#include "desktop/style/font.h"
#include "desktop/style/shape_cache.h"
#include "desktop/widgets/accessibility.h"
#include "trace/src/trace.h"
#include "ui/text/utf8.h"

namespace tovanel::desktop {

using text_editor::Affinity;
using text_editor::HitTest;
using text_editor::PointF;
using text_editor::RectF;
using text_editor::Utf16Range;
using ui::text::ByteRange;
using ui::text::DeleteUnit;
using ui::text::Direction;
using ui::text::Movement;
using ui::text::Selection;
using ui::text::SelectionMode;

namespace {

// Each timeout flips the caret, so it shows for 500 ms and then hides for 500 ms.
constexpr int kBlinkIntervalMs = 500;
constexpr float kCaretWidth = 1;
constexpr float kUnderlineThickness = 1;
constexpr qreal kLetterSpacing = 0.22;
// The width that sizeHint reports; the height comes from the style.
constexpr int kDefaultWidth = 200;

// Commands that only move or extend selections through the buffer.
struct MoveBinding {
  EditorCommand command;
  Movement movement;
  SelectionMode mode;
};
// run searches this table first, and each entry becomes a single buffer move over all selections.
// Each direction has a Move entry and an Extend entry with the same movement.
constexpr MoveBinding kMoves[] = {
    {EditorCommand::MoveLeft, Movement::PreviousGrapheme, SelectionMode::Move},
    {EditorCommand::MoveRight, Movement::NextGrapheme, SelectionMode::Move},
    {EditorCommand::MoveWordLeft, Movement::PreviousWord, SelectionMode::Move},
    {EditorCommand::MoveWordRight, Movement::NextWord, SelectionMode::Move},
    {EditorCommand::MoveDocumentStart, Movement::DocumentStart, SelectionMode::Move},
    {EditorCommand::MoveDocumentEnd, Movement::DocumentEnd, SelectionMode::Move},
    {EditorCommand::SelectLeft, Movement::PreviousGrapheme, SelectionMode::Extend},
    {EditorCommand::SelectRight, Movement::NextGrapheme, SelectionMode::Extend},
    {EditorCommand::SelectWordLeft, Movement::PreviousWord, SelectionMode::Extend},
    {EditorCommand::SelectWordRight, Movement::NextWord, SelectionMode::Extend},
    {EditorCommand::SelectDocumentStart, Movement::DocumentStart, SelectionMode::Extend},
    {EditorCommand::SelectDocumentEnd, Movement::DocumentEnd, SelectionMode::Extend},
};

// Commands that delete around each caret.
struct DeleteBinding {
  EditorCommand command;
  DeleteUnit unit;
  Direction direction;
};
// Only these four deletions go through buffer_.delete_text. Deleting to a line edge needs the
// layout, so run's switch handles it.
constexpr DeleteBinding kDeletes[] = {
    {EditorCommand::Backspace, DeleteUnit::Grapheme, Direction::Backward},
    {EditorCommand::DeleteForward, DeleteUnit::Grapheme, Direction::Forward},
    {EditorCommand::DeleteWordBackward, DeleteUnit::Word, Direction::Backward},
    {EditorCommand::DeleteWordForward, DeleteUnit::Word, Direction::Forward},
};

// Vertical moves and visual line edges, which need the layout.
struct LayoutMoveBinding {
  EditorCommand command;
  // Vertical entries read direction and Edge entries read edge. The other field is filled in but
  // never read for that kind.
  enum class Kind : std::uint8_t { Vertical, Edge } kind;
  VerticalDirection direction;
  LineEdge edge;
  SelectionMode mode;
};
using LK = LayoutMoveBinding::Kind;
constexpr LayoutMoveBinding kLayoutMoves[] = {
    {EditorCommand::MoveUp, LK::Vertical, VerticalDirection::Up, LineEdge::Start,
     SelectionMode::Move},
    {EditorCommand::MoveDown, LK::Vertical, VerticalDirection::Down, LineEdge::Start,
     SelectionMode::Move},
    {EditorCommand::SelectUp, LK::Vertical, VerticalDirection::Up, LineEdge::Start,
     SelectionMode::Extend},
    {EditorCommand::SelectDown, LK::Vertical, VerticalDirection::Down, LineEdge::Start,
     SelectionMode::Extend},
    {EditorCommand::MoveLineStart, LK::Edge, VerticalDirection::Up, LineEdge::Start,
     SelectionMode::Move},
    {EditorCommand::MoveLineEnd, LK::Edge, VerticalDirection::Up, LineEdge::End,
     SelectionMode::Move},
    {EditorCommand::SelectLineStart, LK::Edge, VerticalDirection::Up, LineEdge::Start,
     SelectionMode::Extend},
    {EditorCommand::SelectLineEnd, LK::Edge, VerticalDirection::Up, LineEdge::End,
     SelectionMode::Extend},
};

QRectF to_qrect(const RectF& r) {
  return {r.x, r.y, r.width, r.height};
}

QString to_qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The range's start becomes the anchor and its end the head, the same order as
// set_selection({anchor, hit.offset}), so the result reads forward.
Selection as_selection(ByteRange range) {
  return {range.start, range.end};
}

}  // namespace

// The buffer starts from stripped text, so it is single-line from the start. The blink timer is
// only set up here and does not run until start_blink is called on focus.
TextEditor::TextEditor(std::string_view initial_text, std::string identity, QWidget* parent)
    : QWidget(parent),
      buffer_(ui::text::Buffer::from(text_editor::strip_line_breaks(initial_text))),
      identity_(std::move(identity)) {
  install_accessibility_factory();
  setObjectName(QString::fromStdString(identity_.key()));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setCursor(Qt::IBeamCursor);
  // The height follows sizeHint and the width stretches.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  blink_timer_.setInterval(kBlinkIntervalMs);
  connect(&blink_timer_, &QTimer::timeout, this, [this] { blink(); });
}

TextEditor::~TextEditor() = default;

// Owner-set state.

void TextEditor::set_style(const text_editor::TextEditorStyle& style) {
  // Equality covers every field, so setting an identical style causes no repaint.
  if (style == style_) return;
  // updateGeometry is requested only when one of these three fields changes; notify repaints in
  // either case.
  const bool metrics_changed = style.line_height != style_.line_height ||
                               style.padding != style_.padding ||
                               style.focus_ring_width != style_.focus_ring_width;
  style_ = style;
  if (metrics_changed) updateGeometry();
  notify();
}

void TextEditor::set_placeholder(std::string_view placeholder) {
  const std::string stripped = text_editor::strip_line_breaks(placeholder);
  // The comparison uses the stripped text, so a placeholder that differs only in line breaks
  // changes nothing.
  if (stripped == placeholder_) return;
  placeholder_ = stripped;
  notify();
}

void TextEditor::set_input_enabled(bool enabled) {
  if (enabled == input_enabled_) return;
  input_enabled_ = enabled;
  // This mirrors the attribute set in the constructor, so input methods stop sending to a disabled
  // editor.
  setAttribute(Qt::WA_InputMethodEnabled, enabled);
  notify();
}

// The drag state, the vertical goal column and the affinity refer to offsets in the old text, so
// they are reset. revision_ is not raised, so on_change_ is not offered the new text.
void TextEditor::replace_buffer(std::string_view text) {
  buffer_ = ui::text::Buffer::from(text_editor::strip_line_breaks(text));
  drag_.reset();
  preferred_x_.reset();
  affinity_ = Affinity::Leading;
  notify();
}

// Commands.

void TextEditor::run(EditorCommand command) {
  // The search order is kMoves, then kLayoutMoves, then kDeletes, then the switch, and the first
  // match returns. Moves run even when input is disabled, but deletes, cut, paste, undo and commit
  // do not.
  for (const MoveBinding& m : kMoves) {
    if (m.command != command) continue;
    buffer_.move_selections(m.movement, m.mode);
    selection_changed();
    return;
  }
  for (const LayoutMoveBinding& m : kLayoutMoves) {
    if (m.command != command) continue;
    if (m.kind == LK::Vertical) {
      move_vertically(m.direction, m.mode);
    } else {
      move_to_visual_line_edge(m.edge, m.mode);
    }
    return;
  }
  for (const DeleteBinding& d : kDeletes) {
    if (d.command != command) continue;
    // This is tested after the match, so a disabled editor returns here and the command does not
    // reach the switch.
    if (!input_enabled_) return;
    const std::size_t before = buffer_.text().size();
    buffer_.delete_text(d.unit, d.direction);
    // Deleting always shortens the text; with nothing to delete there is no
    // new revision to offer.
    if (buffer_.text().size() != before) {
      did_change();
    } else {
      // A delete with nothing to remove still restarts the blink and scrolls to the caret.
      selection_changed();
    }
    return;
  }
  switch (command) {
    case EditorCommand::DeleteToLineStart:
      delete_to_line_edge(LineEdge::Start);
      return;
    case EditorCommand::DeleteToLineEnd:
      delete_to_line_edge(LineEdge::End);
      return;
    case EditorCommand::SelectAll:
      // A single selection over the whole text replaces every caret.
      buffer_.set_selection({0, buffer_.text().size()});
      selection_changed();
      return;
    case EditorCommand::Copy:
      copy();
      return;
    case EditorCommand::Cut:
      if (!input_enabled_) return;
      // The typing group is closed before the edit, as paste does. copy must run before
      // replace_selections empties the ranges it reads.
      buffer_.close_typing_group();
      copy();
      buffer_.replace_selections("");
      did_change();
      return;
    case EditorCommand::Paste:
      paste();
      return;
    case EditorCommand::Undo:
    case EditorCommand::Redo:
      if (!input_enabled_) return;
      // did_change runs only when the buffer reports a step was undone or redone, so an empty
      // history creates no revision.
      if (command == EditorCommand::Undo ? buffer_.undo() : buffer_.redo()) did_change();
      return;
    case EditorCommand::InsertNewline:
    case EditorCommand::Commit:
      // Enter inserts nothing; both commands submit the text.
      commit();
      return;
    case EditorCommand::ShowCharacterPalette:
      // No character palette service on this platform.
      return;
    default:
      return;
  }
}

// Extends each selection to the edge of its visual row and then deletes what is selected. Before
// the first paint this uses the buffer's logical line edges instead. If nothing was selected after
// the move, the length is unchanged and no revision is made, but the moved carets stay where they
// are.
void TextEditor::delete_to_line_edge(LineEdge edge) {
  if (!input_enabled_) return;
  move_to_visual_line_edge(edge, SelectionMode::Extend);
  const std::size_t before = buffer_.text().size();
  buffer_.replace_selections("");
  if (buffer_.text().size() != before) did_change();
}

// This is the common tail for commands that move selections without editing. It drops the goal
// column and the affinity, asks the next prepaint to scroll to the head, and restarts the blink.
void TextEditor::selection_changed() {
  preferred_x_.reset();
  affinity_ = Affinity::Leading;
  autoscroll_ = true;
  reset_caret_blink();
  notify();
}

void TextEditor::did_change() {
  // A wrapped counter could equal an old sent_revision_ or published_revision_, and that revision
  // would then be skipped, so the program stops at the maximum instead.
  if (revision_ == std::numeric_limits<std::uint64_t>::max()) {
    base::fatal("text edit revision exhausted");
  }
  ++revision_;
  // If the offer is declined, for example during composition, the revision stays unsent;
  // unmark_text offers it again later.
  offer_change();
  autoscroll_ = true;
  affinity_ = Affinity::Leading;
  reset_caret_blink();
  notify();
}

// Returns true only when on_change_ accepted this revision. Nothing is sent while input is
// disabled, while marked text exists, or when this revision was already sent. If the callback
// returns false, sent_revision_ stays as it was, so the same revision can be offered again.
bool TextEditor::offer_change() {
  if (!input_enabled_ || !on_change_ || buffer_.has_composition() || sent_revision_ == revision_)
    return false;
  if (!on_change_(buffer_.text(), revision_)) return false;
  sent_revision_ = revision_;
  return true;
}

void TextEditor::commit() {
  if (!input_enabled_ || buffer_.has_composition()) return;
  buffer_.close_typing_group();
  // An accepted submit marks this revision as sent, so a later offer_change for the same revision
  // sends nothing. Nothing is submitted while marked text exists.
  if (on_submit_ && on_submit_(buffer_.text(), revision_)) sent_revision_ = revision_;
}

// Joins the non-empty selections in buffer order with line feeds, so selections "ab" and "cd" copy
// as "ab\ncd". With only carets the clipboard is left untouched. Copying works even when input is
// disabled.
void TextEditor::copy() const {
  std::string joined;
  bool first = true;
  for (const Selection& s : buffer_.selections()) {
    if (s.is_caret()) continue;
    if (!first) joined += '\n';
    joined.append(buffer_.text(), s.start(), s.end() - s.start());
    first = false;
  }
  if (joined.empty()) return;
  QGuiApplication::clipboard()->setText(to_qstring(joined));
}

void TextEditor::paste() {
  if (!input_enabled_) return;
  const QString clip = QGuiApplication::clipboard()->text();
  // An empty but non-null string still goes through replace_selections and deletes the selected
  // text.
  if (clip.isNull()) return;
  // Line breaks are stripped, so multi-line clipboard text pastes as a single line.
  const std::string text = text_editor::strip_line_breaks(clip.toStdString());
  buffer_.close_typing_group();
  buffer_.replace_selections(text);
  did_change();
}

// Layout-aware movement.

void TextEditor::move_to_visual_line_edge(LineEdge edge, SelectionMode mode) {
  // Before the first prepaint there are no rows, so the buffer's logical line start and end are
  // used.
  if (!layout_) {
    buffer_.move_selections(edge == LineEdge::Start ? Movement::LineStart : Movement::LineEnd,
                            mode);
  } else {
    const auto& rows = layout_->rows();
    std::vector<Selection> moved = buffer_.selections();
    for (std::size_t i = 0; i < moved.size(); ++i) {
      Selection& s = moved[i];
      // Only the primary selection keeps affinity_; every other head is placed as Leading.
      const Affinity affinity = i == buffer_.primary() ? affinity_ : Affinity::Leading;
      const std::optional<std::size_t> row = layout_->row_for_offset(s.head, affinity);
      // A head the layout cannot place is left unchanged.
      if (!row) continue;
      // At a soft wrap, a row's end equals the next row's start. This is why the End case sets
      // Trailing affinity below, which keeps the caret on this row.
      s.head = edge == LineEdge::Start ? rows[*row].start : rows[*row].end;
      if (mode == SelectionMode::Move) s.anchor = s.head;
    }
    buffer_.set_selections_with_primary(std::move(moved), buffer_.primary());
  }
  preferred_x_.reset();
  affinity_ = edge == LineEdge::Start ? Affinity::Leading : Affinity::Trailing;
  autoscroll_ = true;
  reset_caret_blink();
  notify();
}

void TextEditor::move_vertically(VerticalDirection direction, SelectionMode mode) {
  if (!layout_) {
    // Without a layout, Up goes to the line start and Down to the line end.
    move_to_visual_line_edge(direction == VerticalDirection::Up ? LineEdge::Start : LineEdge::End,
                             mode);
    return;
  }
  const text_editor::LayoutSnapshot& layout = *layout_;
  float goal_x = 0;
  // preferred_x_ keeps the goal column across consecutive vertical moves, so moving down through a
  // short row and on returns to the original x. selection_changed, line-edge moves and clicks
  // reset it.
  if (preferred_x_) {
    goal_x = *preferred_x_;
  } else {
    const std::optional<PointF> at =
        layout.position_for_offset(buffer_.primary_selection().head, affinity_);
    // If the primary head cannot be placed, the left edge of the text area is the goal.
    goal_x = at ? at->x : layout.bounds().x;
  }
  // Each head moves one row height up or down. hit_test then picks the offset nearest goal_x on
  // that row, and every selection uses the primary's goal x.
  const float step =
      direction == VerticalDirection::Up ? -layout.line_height() : layout.line_height();
  std::vector<Selection> moved = buffer_.selections();
  Affinity primary_affinity = Affinity::Leading;
  for (std::size_t i = 0; i < moved.size(); ++i) {
    Selection& s = moved[i];
    const Affinity affinity = i == buffer_.primary() ? affinity_ : Affinity::Leading;
    const std::optional<PointF> at = layout.position_for_offset(s.head, affinity);
    if (!at) continue;
    const HitTest hit = layout.hit_test({goal_x, at->y + step});
    s.head = hit.offset;
    if (mode == SelectionMode::Move) s.anchor = s.head;
    // Only the primary's hit affinity is kept, so a caret that lands on a wrap offset stays on the
    // row it moved to.
    if (i == buffer_.primary()) primary_affinity = hit.affinity;
  }
  buffer_.set_selections_with_primary(std::move(moved), buffer_.primary());
  preferred_x_ = goal_x;
  affinity_ = primary_affinity;
  autoscroll_ = true;
  reset_caret_blink();
  notify();
}

// Mouse selection.

ByteRange TextEditor::range_at(const HitTest& hit, Granularity granularity) const {
  switch (granularity) {
    case Granularity::Character:
      return hit.inside ? buffer_.grapheme_range_at(hit.character)
                        : ByteRange{hit.offset, hit.offset};
    case Granularity::Word:
      return hit.inside ? buffer_.word_range_at(hit.character) : ByteRange{hit.offset, hit.offset};
    case Granularity::Line:
      return buffer_.line_range_at(hit.inside ? hit.character : hit.offset);
  }
  return {hit.offset, hit.offset};
}

// One click places a caret, two select a word, three or more select a line. Shift with a single
// click extends from the primary anchor. Command adds the picked range as the new primary and
// drops any existing selection with exactly that range, so the same range is never held twice.
void TextEditor::mouse_down(PointF point, int click_count, ClickModifier modifier) {
  if (focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
  const HitTest hit = layout_ ? layout_->hit_test(point) : HitTest{};
  Granularity granularity = Granularity::Character;
  ByteRange picked{hit.offset, hit.offset};
  if (click_count == 2) {
    granularity = Granularity::Word;
    picked = range_at(hit, Granularity::Word);
  } else if (click_count >= 3) {
    granularity = Granularity::Line;
    picked = range_at(hit, Granularity::Line);
  }

  std::vector<Selection> kept;
  if (click_count <= 1 && modifier == ClickModifier::Shift) {
    const std::size_t anchor = buffer_.primary_selection().anchor;
    buffer_.set_selection({anchor, hit.offset});
    // picked collapses to the anchor, so a following drag extends from the anchor and not from the
    // clicked point.
    picked = {anchor, anchor};
  } else if (modifier == ClickModifier::Command) {
    for (const Selection& s : buffer_.selections()) {
      if (s.range() != picked) kept.push_back(s);
    }
    std::vector<Selection> all = kept;
    all.push_back(as_selection(picked));
    // The new range goes after the kept ones, so its index is kept.size() and it becomes the
    // primary.
    buffer_.set_selections_with_primary(std::move(all), kept.size());
  } else {
    buffer_.set_selection(as_selection(picked));
  }
  // mouse_drag needs the other selections, the first picked unit and the granularity, so they are
  // stored here.
  drag_ = DragState{std::move(kept), picked, granularity};
  affinity_ = hit.affinity;
  preferred_x_.reset();
  reset_caret_blink();
  notify();
}

// Grows the selection from the unit picked at press to the unit under the pointer, at the same
// granularity, so a double-click drag grows by whole words. For example, with picked word [10,15)
// and the pointer in word [2,6), a1 = 15 is greater than c1 = 6, so the anchor is 15 and the head
// is 2.
void TextEditor::mouse_drag(PointF point) {
  if (!drag_ || !layout_) return;
  const HitTest hit = layout_->hit_test(point);
  const ByteRange current = range_at(hit, drag_->granularity);
  const std::size_t a0 = drag_->picked.min();
  const std::size_t a1 = drag_->picked.max();
  const std::size_t c0 = current.min();
  const std::size_t c1 = current.max();
  const Selection selection = a1 <= c1 ? Selection{a0, c1} : Selection{a1, c0};
  std::vector<Selection> all = drag_->kept;
  all.push_back(selection);
  buffer_.set_selections_with_primary(std::move(all), drag_->kept.size());
  affinity_ = hit.affinity;
  autoscroll_ = true;
  reset_caret_blink();
  notify();
}

void TextEditor::mouse_up() {
  drag_.reset();
}

// The text-input protocol.

ByteRange TextEditor::to_bytes(Utf16Range range) const {
  return text_editor::utf16_range_to_utf8(buffer_.text(), range.start, range.end);
}

Utf16Range TextEditor::to_utf16(ByteRange range) const {
  return {text_editor::utf16_offset(buffer_.text(), range.start),
          text_editor::utf16_offset(buffer_.text(), range.end)};
}

// The returned UTF-16 range is the one actually covered after to_bytes, which can differ from the
// request.
TextEditor::TextForRange TextEditor::text_for_range(Utf16Range range) const {
  const ByteRange bytes = to_bytes(range);
  return {buffer_.text().substr(bytes.start, bytes.length()), to_utf16(bytes)};
}

// Decides how platform text enters the buffer. A range during composition, or a range other than
// the primary selection, is replaced directly with replace_range. Otherwise the text replaces
// every selection, either inside the open typing group or in a new one. Text without a range
// during composition becomes the marked text with the caret at its end, and the composition is
// then closed, which commits it.
void TextEditor::replace_platform_text(std::optional<ByteRange> range, std::string_view text) {
  if (range) {
    const ByteRange primary = buffer_.primary_selection().range();
    // The min and max turn a backward range forward before the comparison.
    if (buffer_.has_composition() || ByteRange{range->min(), range->max()} != primary) {
      (void)buffer_.replace_range(*range, text);
      return;
    }
    if (buffer_.has_typing_group()) {
      buffer_.replace_selections(text);
      return;
    }
  } else {
    if (buffer_.has_composition()) {
      buffer_.update_composition(text, {text.size(), text.size()});
      buffer_.close_composition();
      return;
    }
    if (buffer_.has_typing_group()) {
      buffer_.replace_selections(text);
      return;
    }
  }
  buffer_.open_typing_group();
  buffer_.replace_selections(text);
}

// The trace span covers the stripping and the whole replacement.
void TextEditor::insert_platform_text(std::optional<ByteRange> range, std::string_view text) {
  trace::Span span("ui.text.input");
  replace_platform_text(range, text_editor::strip_line_breaks(text));
}

// Sets the marked text of a composition. A given range first becomes the primary selection, so the
// marked text replaces it. selected is a UTF-16 range within the new marked text and defaults to a
// caret at its end.
void TextEditor::mark_platform_text(std::optional<ByteRange> range, std::string_view text,
                                    std::optional<Utf16Range> selected) {
  trace::Span span("ui.text.composition");
  const std::string stripped = text_editor::strip_line_breaks(text);
  // Re-selecting the marked text itself would commit the composition.
  if (range && buffer_.marked_range() != *range) {
    std::vector<Selection> list = buffer_.selections();
    list[buffer_.primary()] = as_selection(*range);
    buffer_.set_selections_with_primary(std::move(list), buffer_.primary());
  }
  const ByteRange in_text =
      selected ? text_editor::utf16_range_to_utf8(stripped, selected->start, selected->end)
               : ByteRange{stripped.size(), stripped.size()};
  buffer_.update_composition(stripped, in_text);
  // Empty marked text ends the composition.
  if (stripped.empty()) buffer_.close_composition();
}

// Removes the uncommitted marked text from the buffer and closes the composition.
void TextEditor::withdraw_composition() {
  buffer_.update_composition("", {});
  buffer_.close_composition();
}

// Committed input from keys and input methods arrives here. did_change runs every time, so each
// insert is a new revision.
void TextEditor::replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) {
  if (!input_enabled_) return;
  std::optional<ByteRange> bytes;
  if (range) bytes = to_bytes(*range);
  insert_platform_text(bytes, text);
  did_change();
}

void TextEditor::replace_and_mark_text_in_range(std::optional<Utf16Range> range,
                                                std::string_view text,
                                                std::optional<Utf16Range> selected) {
  if (!input_enabled_) return;
  std::optional<ByteRange> bytes;
  if (range) bytes = to_bytes(*range);
  mark_platform_text(bytes, text, selected);
  // The revision is raised, but offer_change holds it back while the composition is open.
  did_change();
}

// Closing the composition releases the revision that was held back while composing, so
// offer_change can send it now. No new revision is made.
void TextEditor::unmark_text() {
  buffer_.close_composition();
  offer_change();
  reset_caret_blink();
  notify();
}

// A non-empty range reports only its first rectangle, which is its first row when it wraps. An
// empty range gives a caret-sized rectangle at its position, placed with the primary affinity.
std::optional<RectF> TextEditor::bounds_for_range(Utf16Range range) const {
  if (!layout_) return std::nullopt;
  const ByteRange bytes = to_bytes(range);
  if (!bytes.empty()) {
    const std::vector<RectF> rects = layout_->rectangles_for_range(bytes.start, bytes.end);
    if (rects.empty()) return std::nullopt;
    return rects.front();
  }
  const std::optional<PointF> at = layout_->position_for_offset(bytes.start, affinity_);
  if (!at) return std::nullopt;
  return RectF{at->x, at->y, kCaretWidth, layout_->line_height()};
}

std::optional<std::size_t> TextEditor::character_index_for_point(PointF point) const {
  if (!layout_) return std::nullopt;
  // The offset is clamped to the end of the text and floored to a character start before it is
  // converted to UTF-16.
  const std::size_t offset = std::min(layout_->hit_test(point).offset, buffer_.text().size());
  return text_editor::utf16_offset(buffer_.text(),
                                   ui::text::floor_char_boundary(buffer_.text(), offset));
}

TextEditor::SelectedRange TextEditor::selected_text_range() const {
  const Selection primary = buffer_.primary_selection();
  // is_backward tells the platform that the head comes before the anchor.
  return {to_utf16(primary.range()), primary.is_backward()};
}

std::optional<Utf16Range> TextEditor::marked_text_range() const {
  const std::optional<ByteRange> marked = buffer_.marked_range();
  if (!marked) return std::nullopt;
  return to_utf16(*marked);
}

// Accessibility actions.

void TextEditor::accessibility_focus() {
  if (!input_enabled_) return;
  setFocus(Qt::OtherFocusReason);
  notify();
}

void TextEditor::accessibility_set_selection(std::size_t anchor, std::size_t focus) {
  if (!input_enabled_) return;
  // accessibility_offset can reject an offset, and then the selection stays unchanged. Unlike
  // selection_changed, this keeps preferred_x_.
  const std::optional<std::size_t> a = text_editor::accessibility_offset(buffer_.text(), anchor);
  const std::optional<std::size_t> f = text_editor::accessibility_offset(buffer_.text(), focus);
  if (!a || !f) return;
  setFocus(Qt::OtherFocusReason);
  buffer_.set_selection({*a, *f});
  autoscroll_ = true;
  affinity_ = Affinity::Leading;
  reset_caret_blink();
  notify();
}

void TextEditor::accessibility_set_value(std::string_view value) {
  if (!input_enabled_) return;
  const std::string stripped = text_editor::strip_line_breaks(value);
  // The whole text forms one range. If it equals the primary selection, it goes through the
  // typing-group path; otherwise it goes through replace_range.
  replace_platform_text(ByteRange{0, buffer_.text().size()}, stripped);
  did_change();
}

// Scrolls horizontally only as far as needed to show [start, end]. The view aligns to the span's
// left edge when the span lies left of the view or is wider than it, and to its right edge when it
// lies off to the right. For example, with width 100, scroll 0 and a span at 150 to 170, the
// scroll becomes 70.
void TextEditor::accessibility_scroll_to_substring(std::size_t start, std::size_t end) {
  const std::optional<std::size_t> a = text_editor::accessibility_offset(buffer_.text(), start);
  const std::optional<std::size_t> b = text_editor::accessibility_offset(buffer_.text(), end);
  if (!a || !b) return;
  // Measure on the current text and geometry, with any pending caret scroll
  // applied first so that it cannot undo this one at the next paint.
  prepaint();
  // prepaint always assigns layout_, so a snapshot exists here.
  const text_editor::LayoutSnapshot& layout = *layout_;
  const RectF bounds = layout.bounds();
  const std::optional<PointF> pa = layout.position_for_offset(std::min(*a, *b), Affinity::Leading);
  const std::optional<PointF> pb = layout.position_for_offset(std::max(*a, *b), Affinity::Leading);
  if (!pa || !pb) return;
  // In content coordinates: independent of the current scroll offset.
  const float xa = pa->x - bounds.x + scroll_.x;
  const float xb = pb->x - bounds.x + scroll_.x;
  const float left = std::min(xa, xb);
  // right is at least left plus one caret width, so an empty span still makes room for a caret.
  const float right = std::max({xa, xb, left + kCaretWidth});
  float x = scroll_.x;
  if (left < x || right - left > bounds.width) {
    x = left;
  } else if (right > x + bounds.width) {
    x = right - bounds.width;
  }
  const text_editor::ScrollOffsets next = layout.clamp_scroll({x, scroll_.y});
  if (next == scroll_) return;
  scroll_ = next;
  layout_->set_scroll(next);
  notify();
}

// Caret blink.

void TextEditor::reset_caret_blink() {
  // After each action the caret shows for a full interval. A stopped timer stays stopped, so an
  // unfocused editor does not start blinking.
  caret_reset_ = std::chrono::steady_clock::now();
  caret_visible_ = true;
  if (blink_timer_.isActive()) blink_timer_.start();
}

void TextEditor::start_blink() {
  trace::mark("ui.caret.start");
  caret_reset_ = std::chrono::steady_clock::now();
  caret_visible_ = true;
  blink_timer_.start();
}

void TextEditor::stop_blink() {
  if (!blink_timer_.isActive()) return;
  trace::mark("ui.caret.stop");
  blink_timer_.stop();
}

void TextEditor::blink() {
  trace::Span span("ui.caret.transition");
  trace::mark("ui.caret.deadline");
  // Only repaints, because nothing that input methods or listeners read has changed.
  caret_visible_ = !caret_visible_;
  update();
}

// Focus.

TextSelectionCoordinator& TextSelectionCoordinator::instance() {
  static TextSelectionCoordinator coordinator;
  return coordinator;
}

// When focus moves to a different editor, the previous one stops blinking and its selections
// collapse to a caret at its primary head, so only one editor shows a selection.
void TextSelectionCoordinator::focused(TextEditor& editor) {
  TextEditor* previous = last_.data();
  if (previous != nullptr && previous != &editor) {
    previous->stop_blink();
    const ui::text::Buffer& other = previous->buffer_;
    // An editor that already has a single caret is left alone and not repainted.
    if (other.selections().size() > 1 || !other.primary_selection().is_caret()) {
      previous->buffer_.set_selection(Selection::caret(other.primary_selection().head));
      previous->preferred_x_.reset();
      previous->affinity_ = Affinity::Leading;
      previous->notify();
    }
  }
  last_ = &editor;
  editor.start_blink();
}

void TextEditor::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  TextSelectionCoordinator::instance().focused(*this);
  notify();
}

void TextEditor::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // Typing after refocus starts a new typing group. The selection is kept; it collapses only when
  // another editor takes focus.
  buffer_.close_typing_group();
  stop_blink();
  drag_.reset();
  notify();
}

// Events: translate into the operations above.

bool TextEditor::event(QEvent* event) {
  // Claims key presses the editor binds and plain printable typing, so application shortcuts do
  // not take them while the editor has focus. This typing test matches the one in keyPressEvent.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    const bool typing = !text.isEmpty() && text.front().isPrint() &&
                        !(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    if (command_for_key(*key) || typing) {
      event->accept();
      return true;
    }
  }
  return QWidget::event(event);
}

void TextEditor::keyPressEvent(QKeyEvent* event) {
  // A binding wins over text, so a key that has both runs the command.
  if (const std::optional<EditorCommand> command = command_for_key(*event)) {
    run(*command);
    event->accept();
    return;
  }
  const QString text = event->text();
  const bool typing = !text.isEmpty() && text.front().isPrint() &&
                      !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
  if (typing) {
    replace_text_in_range(std::nullopt, text.toStdString());
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Input-method replacements are relative UTF-16 offsets from origin. For example, origin at UTF-16
// offset 5 with start -2 and length 3 gives [3,6). A negative position becomes 0, and a negative
// length counts as 0.
ByteRange TextEditor::replacement_range(std::size_t origin, int start, int length) const {
  const auto from =
      static_cast<long long>(text_editor::utf16_offset(buffer_.text(), origin)) + start;
  const long long to = from + std::max(0, length);
  // Only the part inside the text is replaced; positions past the end become
  // the text length in to_bytes.
  return to_bytes(
      {static_cast<std::size_t>(std::max(0LL, from)), static_cast<std::size_t>(std::max(0LL, to))});
}

void TextEditor::inputMethodEvent(QInputMethodEvent* event) {
  if (!input_enabled_) {
    event->ignore();
    return;
  }
  const std::string commit = event->commitString().toStdString();
  const QString preedit = event->preeditString();
  bool edited = false;

  // Every event replaces the old preedit. Its replacement range counts
  // UTF-16 units of the committed text from where the preedit starts, or
  // from the caret without one; an empty commit with a replacement is how
  // input methods delete text around the caret.
  std::optional<ByteRange> replaced;
  // A replacement counts when it has a length, or when committed text comes with a nonzero start.
  // The old preedit is withdrawn first, so the range counts only committed text.
  if (event->replacementLength() > 0 || (!commit.empty() && event->replacementStart() != 0)) {
    const std::optional<ByteRange> marked = buffer_.marked_range();
    const std::size_t origin = marked ? marked->start : buffer_.primary_selection().head;
    if (marked) {
      withdraw_composition();
      edited = true;
    }
    replaced = replacement_range(origin, event->replacementStart(), event->replacementLength());
  }

  // Committed text, or a pure deletion (a non-empty range with no preedit), goes through
  // insert_platform_text. An empty commit over a range deletes that range.
  if (!commit.empty() || (replaced && !replaced->empty() && preedit.isEmpty())) {
    insert_platform_text(replaced, commit);
    edited = true;
  } else if (preedit.isEmpty() && buffer_.has_composition()) {
    // The input method withdrew its marked text.
    withdraw_composition();
    edited = true;
  }
  if (!preedit.isEmpty()) {
    std::optional<Utf16Range> selected;
    for (const QInputMethodEvent::Attribute& a : event->attributes()) {
      // The Cursor attribute becomes a caret inside the preedit, and the last such attribute wins.
      if (a.type == QInputMethodEvent::Cursor && a.start >= 0)
        selected = Utf16Range{static_cast<std::size_t>(a.start), static_cast<std::size_t>(a.start)};
    }
    // The replacement range goes to the marked text only when nothing was committed; after a
    // commit, the preedit goes at the caret.
    mark_platform_text(commit.empty() ? replaced : std::nullopt, preedit.toStdString(), selected);
    edited = true;
  }
  // A single revision covers the whole event, however many steps ran.
  if (edited) did_change();

  // Selection attributes apply only when the event carries no text and no composition remains.
  // Each one replaces the selection, so the last wins, and a negative length gives a backward
  // selection.
  if (commit.empty() && preedit.isEmpty() && !buffer_.has_composition()) {
    for (const QInputMethodEvent::Attribute& a : event->attributes()) {
      if (a.type != QInputMethodEvent::Selection) continue;
      const ByteRange bytes = to_bytes({static_cast<std::size_t>(std::max(0, a.start)),
                                        static_cast<std::size_t>(std::max(0, a.start + a.length))});
      buffer_.set_selection(a.length < 0 ? Selection{bytes.end, bytes.start} : as_selection(bytes));
      selection_changed();
    }
  }
  event->accept();
}

QVariant TextEditor::inputMethodQuery(Qt::InputMethodQuery query) const {
  const std::string_view text = buffer_.text();
  const Selection primary = buffer_.primary_selection();
  // Input methods hold the marked text themselves: they are told about the
  // committed text around it, with the caret where the marked text starts.
  const std::optional<ByteRange> marked = buffer_.marked_range();
  const std::size_t cursor = marked ? marked->start : primary.head;
  const std::size_t anchor = marked ? marked->start : primary.anchor;
  const std::size_t after_cursor = marked ? marked->end : primary.head;
  switch (query) {
    case Qt::ImEnabled:
      return input_enabled_;
    case Qt::ImCursorRectangle: {
      // This uses the primary head even while marked text exists. Before the first paint it falls
      // back to the top-left of the text area.
      const std::size_t head = text_editor::utf16_offset(text, primary.head);
      const std::optional<RectF> r = bounds_for_range({head, head});
      return r ? to_qrect(*r)
               : QRectF(text_bounds().x, text_bounds().y, kCaretWidth, style_.line_height);
    }
    case Qt::ImFont:
      return shaper_.font();
    case Qt::ImCursorPosition:
    case Qt::ImAbsolutePosition:
      return static_cast<int>(text_editor::utf16_offset(text, cursor));
    case Qt::ImAnchorPosition:
      return static_cast<int>(text_editor::utf16_offset(text, anchor));
    case Qt::ImSurroundingText:
      if (!marked) return to_qstring(text);
      return to_qstring(text.substr(0, marked->start)) + to_qstring(text.substr(marked->end));
    case Qt::ImCurrentSelection:
      // Marked text is not yet committed, so no selection is reported while it exists.
      if (marked) return QString();
      return to_qstring(text.substr(primary.start(), primary.range().length()));
    case Qt::ImTextBeforeCursor:
      return to_qstring(text.substr(0, cursor));
    case Qt::ImTextAfterCursor:
      return to_qstring(text.substr(after_cursor));
    case Qt::ImHints:
      return static_cast<int>(Qt::ImhNone);
    case Qt::ImEnterKeyType:
      return Qt::EnterKeyDone;
    default:
      return QWidget::inputMethodQuery(query);
  }
}

// Clicks are counted here, so triple clicks are seen. A press within the double-click interval and
// inside the start-drag distance of the previous press adds one; for example, a third press 200 ms
// later and 2 px away gives 3 and selects a line. Control maps to Command and wins over Shift when
// both are held.
void TextEditor::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  const QPointF at = event->position();
  const bool close_in_time =
      now - last_press_ < std::chrono::milliseconds(QApplication::doubleClickInterval());
  const bool close_in_space =
      (at - last_press_at_).manhattanLength() < QApplication::startDragDistance();
  click_count_ = close_in_time && close_in_space ? click_count_ + 1 : 1;
  last_press_ = now;
  last_press_at_ = at;
  ClickModifier modifier = ClickModifier::None;
  if (event->modifiers() & Qt::ShiftModifier) modifier = ClickModifier::Shift;
  if (event->modifiers() & Qt::ControlModifier) modifier = ClickModifier::Command;
  mouse_down({static_cast<float>(at.x()), static_cast<float>(at.y())}, click_count_, modifier);
}

void TextEditor::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt sends a double click in place of the second press.
  mousePressEvent(event);
}

void TextEditor::mouseMoveEvent(QMouseEvent* event) {
  // Only moves with the left button held extend a selection; mouse_drag also needs an active drag.
  if (!(event->buttons() & Qt::LeftButton)) return;
  mouse_drag(
      {static_cast<float>(event->position().x()), static_cast<float>(event->position().y())});
}

void TextEditor::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) mouse_up();
}

// Pixel deltas are used as given. Otherwise the angle delta is counted in notches of 120, times
// the scroll lines, times the row height: one notch with 3 lines and line_height 16 scrolls 48 px.
// An event that cannot scroll any further is ignored, so an enclosing widget can take it.
void TextEditor::wheelEvent(QWheelEvent* event) {
  const RectF bounds = text_bounds();
  const QPointF at = event->position();
  if (!layout_ || !to_qrect(bounds).contains(at)) {
    event->ignore();
    return;
  }
  float dx = 0;
  float dy = 0;
  if (!event->pixelDelta().isNull()) {
    dx = static_cast<float>(event->pixelDelta().x());
    dy = static_cast<float>(event->pixelDelta().y());
  } else {
    const float lines_per_notch = static_cast<float>(QApplication::wheelScrollLines());
    dx =
        static_cast<float>(event->angleDelta().x()) / 120.0f * lines_per_notch * style_.line_height;
    dy =
        static_cast<float>(event->angleDelta().y()) / 120.0f * lines_per_notch * style_.line_height;
  }
  const text_editor::ScrollOffsets max = layout_->max_scroll();
  const text_editor::ScrollOffsets next{std::clamp(scroll_.x - dx, 0.0f, max.x),
                                        std::clamp(scroll_.y - dy, 0.0f, max.y)};
  if (next == scroll_) {
    event->ignore();
    return;
  }
  scroll_ = next;
  layout_->set_scroll(next);
  event->accept();
  notify();
}

// Layout and painting.

TextEditor::FrameGeometry TextEditor::frame() const {
  // The box is inset by the wider of ring and border, so either one fits inside the widget. The
  // text rectangle is then inset by padding and never has a negative size.
  const qreal margin = std::max(style_.focus_ring_width, style_.border_width);
  FrameGeometry f;
  f.box = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
  const float pad = style_.padding;
  const float right = style_.padding_right.value_or(pad);
  f.text = {static_cast<float>(f.box.x()) + pad, static_cast<float>(f.box.y()) + pad,
            std::max(0.0f, static_cast<float>(f.box.width()) - pad - right),
            std::max(0.0f, static_cast<float>(f.box.height()) - 2 * pad)};
  return f;
}

RectF TextEditor::text_bounds() const {
  return frame().text;
}

QSize TextEditor::sizeHint() const {
  const float margin = std::max(style_.focus_ring_width, style_.border_width);
  // One row plus padding and margin on both sides. With the defaults this is 16 + 8 + 4 = 28.
  return {kDefaultWidth,
          static_cast<int>(std::ceil(style_.line_height + 2 * style_.padding + 2 * margin))};
}

QSize TextEditor::minimumSizeHint() const {
  // The minimum width is four row heights, 64 px at line_height 16.
  return {static_cast<int>(4 * style_.line_height), sizeHint().height()};
}

// Reshapes the whole text on each call. The shaper's cache reuses unchanged chunks, and end_frame
// then drops chunks unused since the previous frame. The scroll is first clamped to the new
// layout; when an action asked for it, autoscroll then brings the primary head into view.
void TextEditor::prepaint() {
  const RectF bounds = text_bounds();
  shaper_.set_font(ui_font(static_cast<int>(std::lround(style_.font_size)), kLetterSpacing));
  shaped_text_ = shaper_.shape(buffer_.text());
  shaped_placeholder_.clear();
  if (buffer_.text().empty() && !placeholder_.empty())
    shaped_placeholder_ = shaper_.shape(placeholder_);
  std::vector<text_editor::ShapedLine> lines;
  lines.reserve(shaped_text_.size());
  // The geometry moves into the snapshot, and the chunks stay in shaped_text_ for painting.
  for (text_editor::ShapedTextLine& line : shaped_text_) lines.push_back(std::move(line.geometry));

  text_editor::LayoutSnapshot snapshot = text_editor::LayoutSnapshot::build(
      std::move(lines), buffer_.text().size(), bounds, style_.line_height, scroll_);
  text_editor::ScrollOffsets scroll = snapshot.clamp_scroll(scroll_);
  snapshot.set_scroll(scroll);
  if (autoscroll_) {
    scroll = snapshot.autoscroll(buffer_.primary_selection().head, affinity_);
    snapshot.set_scroll(scroll);
  }
  layout_ = std::move(snapshot);
  scroll_ = scroll;
  // autoscroll_ applies once and must be requested again.
  autoscroll_ = false;
  baseline_ = text_editor::baseline_in_row(shaper_.font(), style_.line_height);
  shaper_.end_frame();
  {
    trace::Span span("ui.text.accessibility");
    publish_accessibility_changes();
  }
}

// Paints in this order: frame, selections, text, composition underline, carets. Selections
// therefore sit behind the text.
void TextEditor::paintEvent(QPaintEvent*) {
  prepaint();
  trace::Span span("ui.text.paint");
  const text_editor::LayoutSnapshot& layout = *layout_;
  const FrameGeometry f = frame();
  const bool focused = hasFocus();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);

  // Frame: shadow, ring, box.
  const qreal ring = focused ? style_.focus_ring_width : style_.border_width;
  const QColor ring_color = (focused ? style_.focus_ring_color : style_.border_color).to_qcolor();
  // A corner radius of exactly 1 is drawn as 0.5 for the box and the shadow. The ring uses the
  // style's radius plus its width.
  const qreal box_radius = style_.corner_radius == 1.0f ? 0.5 : style_.corner_radius;
  // Through the shape cache: rasterising the curves anew is most of the
  // cost of painting a field, and fields share a few frames.
  if (style_.shadow)
    ShapeCache::draw(painter, {f.box.translated(0, 1), box_radius, style_.shadow->to_qcolor()});
  // The ring is the box grown by the ring width and is painted before the box, so only a band that
  // wide shows around it.
  ShapeCache::draw(
      painter, {f.box.adjusted(-ring, -ring, ring, ring), ring + style_.corner_radius, ring_color});
  ShapeCache::draw(painter, {f.box, box_radius, style_.background.to_qcolor()});

  const RectF bounds = layout.bounds();
  painter.setClipRect(to_qrect(bounds));
  painter.setRenderHint(QPainter::Antialiasing, false);

  // Selections.
  const QColor selection =
      (focused ? style_.selection_color : style_.inactive_selection_color).to_qcolor();
  for (const Selection& s : buffer_.selections()) {
    if (s.is_caret()) continue;
    for (const RectF& r : layout.rectangles_for_range(s.start(), s.end()))
      painter.fillRect(to_qrect(r), selection);
  }

  // Text, or the placeholder.
  painter.setRenderHint(QPainter::Antialiasing);
  const bool placeholder = !shaped_placeholder_.empty();
  const auto& lines = placeholder ? shaped_placeholder_ : shaped_text_;
  const QColor text_color =
      (placeholder ? style_.placeholder_color : style_.text_color).to_qcolor();
  // Text origins are shifted by the scroll offset, and draw_line skips chunks outside the text
  // area.
  const float left = bounds.x - layout.scroll().x;
  float top = bounds.y - layout.scroll().y;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text_editor::draw_line(painter, lines[i], left, top, baseline_, bounds.x, bounds.right(),
                           text_color);
    // Each hard line moves down one row plus one per wrap. Placeholder lines count as one row
    // each, because the layout describes the text and not the placeholder.
    const std::size_t wraps =
        i < layout.lines().size() && !placeholder ? layout.lines()[i].wrap_boundaries.size() : 0;
    top += style_.line_height * static_cast<float>(wraps + 1);
  }

  // Composition underline.
  if (const std::optional<ByteRange> marked = buffer_.marked_range()) {
    // The underline's alpha follows the window opacity, clamped to [0, 1].
    const qreal opacity =
        std::clamp(window() != nullptr ? window()->windowOpacity() : 1.0, 0.0, 1.0);
    const QColor underline = scale_alpha(style_.composition_underline_color.to_qcolor(), opacity);
    for (const RectF& r : layout.rectangles_for_range(marked->start, marked->end))
      painter.fillRect(QRectF(r.x, r.bottom() - kUnderlineThickness, r.width, kUnderlineThickness),
                       underline);
  }

  // Carets.
  if (focused && caret_visible_) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor caret = style_.caret_color.to_qcolor();
    const auto& selections = buffer_.selections();
    for (std::size_t i = 0; i < selections.size(); ++i) {
      if (!selections[i].is_caret()) continue;
      const Affinity affinity = i == buffer_.primary() ? affinity_ : Affinity::Leading;
      const std::optional<PointF> at = layout.position_for_offset(selections[i].head, affinity);
      if (at) painter.fillRect(QRectF(at->x, at->y, kCaretWidth, style_.line_height), caret);
    }
  }
}

// Every state change ends here: repaint, tell the input method when focused, and emit changed().
void TextEditor::notify() {
  update();
  if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
  Q_EMIT changed();
}

void TextEditor::publish_accessibility_changes() {
  const Selection selection = buffer_.primary_selection();
  // Compares against the last published revision and primary selection, so repeated prepaints
  // publish nothing.
  if (published_revision_ == revision_ && published_selection_ == selection) return;
  const bool text_changed = published_revision_ != revision_;
  // The state is recorded even while accessibility is inactive, so activating it later does not
  // replay old changes.
  published_revision_ = revision_;
  published_selection_ = selection;
  if (!QAccessible::isActive()) return;
  if (text_changed) {
    QAccessibleValueChangeEvent event(this, QString::fromStdString(buffer_.text()));
    QAccessible::updateAccessibility(&event);
  }
  const std::string& text = buffer_.text();
  // Accessibility positions are counted in characters with character_count, not in bytes.
  const auto head = static_cast<int>(text_editor::character_count(text, selection.head));
  if (selection.is_caret()) {
    QAccessibleTextCursorEvent event(this, head);
    QAccessible::updateAccessibility(&event);
  } else {
    QAccessibleTextSelectionEvent event(
        this, static_cast<int>(text_editor::character_count(text, selection.start())),
        static_cast<int>(text_editor::character_count(text, selection.end())));
    event.setCursorPosition(head);
    QAccessible::updateAccessibility(&event);
  }
}

}  // namespace tovanel::desktop
