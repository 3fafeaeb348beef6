/*
 * Lays out an editor's text from shaped lines split at wrap boundaries into rows and answers
 * geometry queries: caret positions, selection rectangles, hit tests and scroll limits. build()
 * fixes each line's start offset in the whole text and each row's offset range, y and x offset.
 * Queries map a whole-text offset to a row, then measure x from the line's glyph stops, whose
 * indices count from the line's start.
 */
#include "desktop/widget_logic/layout_snapshot.h"

#include <algorithm>
#include <cmath>

namespace tovanel::desktop::text_editor {
namespace {

// Room kept right of the content so that a caret after the last character
// (1 px wide) can scroll into view instead of sitting on the clip edge.
constexpr float kCaretWidth = 1;
// How far a selection running through a line break reaches past the row.
constexpr float kLineBreakExtension = 4;

}  // namespace

// Returns the x of the first stop at or after `index`, or the line width when none is; with stops
// at 0, 1, 2 and width 30, index 3 gives 30.
float x_for_index(const ShapedLine& line, std::size_t index) noexcept {
  const auto it = std::lower_bound(line.glyphs.begin(), line.glyphs.end(), index,
                                   [](const Glyph& g, std::size_t i) { return g.index < i; });
  return it == line.glyphs.end() ? line.width : it->x;
}

LayoutSnapshot LayoutSnapshot::build(std::vector<ShapedLine> lines, std::size_t text_len,
                                     RectF bounds, float line_height, ScrollOffsets scroll) {
  LayoutSnapshot snapshot;
  snapshot.bounds_ = bounds;
  snapshot.text_len_ = text_len;
  snapshot.line_height_ = line_height;
  snapshot.scroll_ = scroll;
  snapshot.line_starts_.reserve(lines.size());
  std::size_t line_start = 0;
  float y = 0;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const ShapedLine& line = lines[li];
    snapshot.line_starts_.push_back(line_start);
    // With len 10 and wrap boundaries {4}, cuts are 0, 4, 10, giving rows [start, start+4] and
    // [start+4, start+10].
    std::vector<std::size_t> cuts;
    cuts.reserve(line.wrap_boundaries.size() + 2);
    cuts.push_back(0);
    for (const std::size_t b : line.wrap_boundaries) cuts.push_back(std::min(b, line.len));
    cuts.push_back(line.len);
    const std::size_t pieces = cuts.size() - 1;
    for (std::size_t k = 0; k < pieces; ++k) {
      LayoutLine row;
      row.line = li;
      row.start = line_start + cuts[k];
      row.end = line_start + cuts[k + 1];
      row.y = y + line_height * static_cast<float>(k);
      // The x of the row's first character in the unwrapped line; queries subtract it so each row
      // begins at x 0.
      row.x_offset = x_for_index(line, cuts[k]);
      // Only a line's last row has a hard break, and only when text continues past it, so the
      // text's final line never has one.
      row.hard_break = k + 1 == pieces && line_start + line.len < text_len;
      snapshot.rows_.push_back(row);
    }
    snapshot.content_width_ = std::max(snapshot.content_width_, line.width);
    // Advances past the line and one break position, capped at text_len.
    line_start = std::min(text_len, line_start + line.len + 1);
    y += line_height * static_cast<float>(pieces);
  }
  // An empty layout still counts one line tall.
  snapshot.content_height_ =
      snapshot.rows_.empty() ? line_height : snapshot.rows_.back().y + line_height;
  snapshot.lines_ = std::move(lines);
  return snapshot;
}

ScrollOffsets LayoutSnapshot::max_scroll() const noexcept {
  // The caret width is added only when content overflows, so content that fits never scrolls.
  // Example: content 205, bounds 200 gives max x 6.
  const float content =
      content_width_ > bounds_.width ? content_width_ + kCaretWidth : content_width_;
  return {std::max(0.0f, content - bounds_.width),
          std::max(0.0f, content_height_ - bounds_.height)};
}

ScrollOffsets LayoutSnapshot::clamp_scroll(ScrollOffsets scroll) const noexcept {
  const ScrollOffsets max = max_scroll();
  return {std::clamp(scroll.x, 0.0f, max.x), std::clamp(scroll.y, 0.0f, max.y)};
}

// Moves the scroll the least needed to show the caret: back to the near edge when before the view,
// forward until its 1 px width or its line height fits. Example: bounds x 0 width 100, scroll 0,
// caret at 150 gives 150 + 1 - 100 = 51, capped at the maximum.
ScrollOffsets LayoutSnapshot::autoscroll(std::size_t caret, Affinity affinity) const noexcept {
  caret = std::min(caret, text_len_);
  PointF at{bounds_.x, bounds_.y};
  if (rows_.empty()) {
    // With no rows only offset 0 has a position, the bounds origin.
    if (caret != 0) return scroll_;
  } else {
    const std::optional<std::size_t> row = row_for_offset(caret, affinity);
    if (!row) return scroll_;
    const LayoutLine& r = rows_[*row];
    at = {bounds_.x + x_for_offset_in_row(r, caret), bounds_.y + r.y};
  }
  const ScrollOffsets max = max_scroll();
  ScrollOffsets s = scroll_;
  const float vx = at.x - s.x;
  const float vy = at.y - s.y;
  if (vx < bounds_.x) {
    s.x = std::max(0.0f, s.x - (bounds_.x - vx));
  } else if (bounds_.right() < vx + kCaretWidth) {
    s.x = std::min(max.x, s.x + vx + kCaretWidth - bounds_.right());
  }
  if (vy < bounds_.y) {
    s.y = std::max(0.0f, s.y - (bounds_.y - vy));
  } else if (bounds_.bottom() < vy + line_height_) {
    s.y = std::min(max.y, s.y + vy + line_height_ - bounds_.bottom());
  }
  return s;
}

// An offset where one row ends and the next starts matches both: Trailing keeps the first, the
// ending row; Leading the last, the starting one. With rows [0,4] and [4,10], offset 4 gives row 0
// or 1. Offsets in no row fall back to the last row.
std::optional<std::size_t> LayoutSnapshot::row_for_offset(std::size_t offset,
                                                          Affinity affinity) const noexcept {
  if (rows_.empty()) return std::nullopt;
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const LayoutLine& r = rows_[i];
    if (r.start <= offset && offset <= r.end) {
      found = i;
      if (affinity == Affinity::Trailing) break;
    } else if (found) {
      break;
    }
  }
  return found.value_or(rows_.size() - 1);
}

float LayoutSnapshot::x_for_offset_in_row(const LayoutLine& row,
                                          std::size_t offset) const noexcept {
  // Clamped into the row, made relative to the line, then shifted by the row's x offset.
  const std::size_t clamped = std::clamp(offset, row.start, row.end);
  return x_for_index(lines_[row.line], clamped - line_starts_[row.line]) - row.x_offset;
}

std::optional<PointF> LayoutSnapshot::position_for_offset(std::size_t offset,
                                                          Affinity affinity) const noexcept {
  offset = std::min(offset, text_len_);
  if (rows_.empty()) return PointF{bounds_.x - scroll_.x, bounds_.y - scroll_.y};
  const std::optional<std::size_t> row = row_for_offset(offset, affinity);
  if (!row) return std::nullopt;
  const LayoutLine& r = rows_[*row];
  return PointF{bounds_.x + x_for_offset_in_row(r, offset) - scroll_.x,
                bounds_.y + r.y - scroll_.y};
}

// One rectangle per row that the half-open range [a, b) touches. A row whose hard break lies
// inside the range reaches at least 4 px past its end, so a selected break shows even on an empty
// line. Taking min and max of x1, x2 keeps the width positive where x falls as the index rises.
std::vector<RectF> LayoutSnapshot::rectangles_for_range(std::size_t a, std::size_t b) const {
  std::vector<RectF> out;
  if (a >= b) return out;
  for (const LayoutLine& row : rows_) {
    // Rows are in offset order, so none later can meet the range.
    if (row.start > b) break;
    const std::size_t s = std::max(a, row.start);
    const std::size_t e = std::min(row.end, b);
    const bool through_break = row.hard_break && row.end < b && row.end >= a;
    if (!(s < e || through_break)) continue;
    const float x1 = x_for_offset_in_row(row, s);
    float x2 = x_for_offset_in_row(row, e);
    if (through_break) x2 = std::max(x2, x_for_offset_in_row(row, row.end) + kLineBreakExtension);
    out.push_back({bounds_.x + std::min(x1, x2) - scroll_.x, bounds_.y + row.y - scroll_.y,
                   std::max(x1, x2) - std::min(x1, x2), line_height_});
  }
  return out;
}

// Both scans are linear: within right-to-left runs x falls as the index
// rises, so the stops are not sorted by x.
std::size_t LayoutSnapshot::nearest_index(const ShapedLine& line, float x) const noexcept {
  // The line end (index len at the line width) starts as the candidate, so points past the last
  // glyph land at the end.
  std::size_t best = line.len;
  float best_distance = std::abs(line.width - x);
  for (const Glyph& g : line.glyphs) {
    const float distance = std::abs(g.x - x);
    // Strictly nearer only: on a tie the earlier stop, met first, stays.
    if (distance < best_distance || (distance == best_distance && g.index < best)) {
      best = g.index;
      best_distance = distance;
    }
  }
  return best;
}

std::optional<std::size_t> LayoutSnapshot::glyph_index_at(const ShapedLine& line,
                                                          float x) const noexcept {
  // A glyph spans from its stop to the next stop or the line width, in either direction. Points at
  // or past the width hit nothing; points left of the first stop hit the first glyph.
  if (line.glyphs.empty() || x >= line.width) return std::nullopt;
  if (x < line.glyphs.front().x) return line.glyphs.front().index;
  for (std::size_t i = 0; i < line.glyphs.size(); ++i) {
    const float a = line.glyphs[i].x;
    const float b = i + 1 < line.glyphs.size() ? line.glyphs[i + 1].x : line.width;
    if (std::min(a, b) <= x && x < std::max(a, b)) return line.glyphs[i].index;
  }
  return std::nullopt;
}

HitTest LayoutSnapshot::hit_test(PointF point) const noexcept {
  const float local_y = point.y - bounds_.y + scroll_.y;
  if (rows_.empty() || local_y < 0) return {false, 0, 0, Affinity::Leading};
  // Takes the first row whose bottom lies below the point; points above the content gave offset 0,
  // and points below every row give text_len.
  const auto row_it = std::find_if(rows_.begin(), rows_.end(), [&](const LayoutLine& r) {
    return r.y + line_height_ > local_y;
  });
  if (row_it == rows_.end()) return {false, text_len_, text_len_, Affinity::Leading};
  const LayoutLine& row = *row_it;
  const ShapedLine& line = lines_[row.line];
  const std::size_t line_start = line_starts_[row.line];
  // Adding the row's x offset turns a row x into an x in the unwrapped line.
  const float local_x = point.x - bounds_.x + scroll_.x + row.x_offset;

  HitTest hit;
  // Clamping to the row keeps a point on a wrapped row from landing in a neighbouring row.
  hit.offset = std::min(std::clamp(line_start + nearest_index(line, local_x), row.start, row.end),
                        text_len_);
  const std::optional<std::size_t> glyph = glyph_index_at(line, local_x);
  hit.character = glyph ? line_start + *glyph : hit.offset;
  hit.inside = glyph.has_value() && row.start <= hit.character && hit.character < row.end;
  const auto next = row_it + 1;
  // At a soft wrap, Trailing keeps the caret at the end of the clicked row, not the start of the
  // next.
  const bool at_soft_break =
      hit.offset == row.end && next != rows_.end() && next->start == hit.offset;
  hit.affinity = at_soft_break ? Affinity::Trailing : Affinity::Leading;
  return hit;
}

}  // namespace tovanel::desktop::text_editor
