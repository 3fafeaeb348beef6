#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The editor's geometry over shaped text, without any window or font: rows,
// content size, scrolling, caret positions, selection rectangles and hit
// testing. The shaper (shaper.h) fills in ShapedLine from real text; tests can
// build lines by hand.
namespace tovanel::desktop::text_editor {

struct PointF {
  float x = 0;
  float y = 0;
  friend bool operator==(const PointF&, const PointF&) = default;
};

struct RectF {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  [[nodiscard]] float right() const noexcept { return x + width; }
  [[nodiscard]] float bottom() const noexcept { return y + height; }
  friend bool operator==(const RectF&, const RectF&) = default;
};

// Which side of a soft line break a caret at the break belongs to: leading is
// the start of the lower row, trailing the end of the upper row.
enum class Affinity : std::uint8_t { Leading, Trailing };

// One caret stop of a shaped line: a grapheme cluster (or a glyph that stands
// for several) starting at byte `index` of its line, drawn from `x`.
struct Glyph {
  std::size_t index = 0;
  float x = 0;
  friend bool operator==(const Glyph&, const Glyph&) = default;
};

// One hard line as the shaper left it: caret stops in text order with
// non-decreasing x, the line's width, and the byte indices where it wraps.
struct ShapedLine {
  std::size_t len = 0;  // bytes of the line, without its line break
  float width = 0;
  std::vector<Glyph> glyphs;
  std::vector<std::size_t> wrap_boundaries;
};

// One visual row of laid-out text.
struct LayoutLine {
  std::size_t line = 0;   // index of the shaped line
  std::size_t start = 0;  // absolute byte offsets into the text
  std::size_t end = 0;
  float y = 0;              // top of the row relative to the text origin
  float x_offset = 0;       // x of the row's first character within its line
  bool hard_break = false;  // last row of its line, and a line break follows
  friend bool operator==(const LayoutLine&, const LayoutLine&) = default;
};

struct HitTest {
  bool inside = false;        // a character of the row lies under the point
  std::size_t character = 0;  // byte offset of the character under the point
  std::size_t offset = 0;     // nearest caret offset
  Affinity affinity = Affinity::Leading;
  friend bool operator==(const HitTest&, const HitTest&) = default;
};

struct ScrollOffsets {
  float x = 0;
  float y = 0;
  friend bool operator==(const ScrollOffsets&, const ScrollOffsets&) = default;
};

class LayoutSnapshot {
 public:
  // Lays out `lines` (the hard lines of a text of `text_len` bytes, in order)
  // in `bounds`, scrolled by `scroll` (kept as given; see clamp_scroll).
  [[nodiscard]] static LayoutSnapshot build(std::vector<ShapedLine> lines, std::size_t text_len,
                                            RectF bounds, float line_height, ScrollOffsets scroll);

  [[nodiscard]] const std::vector<ShapedLine>& lines() const noexcept { return lines_; }
  [[nodiscard]] const std::vector<LayoutLine>& rows() const noexcept { return rows_; }
  [[nodiscard]] RectF bounds() const noexcept { return bounds_; }
  [[nodiscard]] std::size_t text_len() const noexcept { return text_len_; }
  [[nodiscard]] float line_height() const noexcept { return line_height_; }
  [[nodiscard]] float content_width() const noexcept { return content_width_; }
  [[nodiscard]] float content_height() const noexcept { return content_height_; }
  [[nodiscard]] ScrollOffsets scroll() const noexcept { return scroll_; }
  // The byte offset where shaped line `line` starts.
  [[nodiscard]] std::size_t line_start(std::size_t line) const noexcept {
    return line_starts_[line];
  }

  // The largest scroll offsets that keep content in view.
  [[nodiscard]] ScrollOffsets max_scroll() const noexcept;
  [[nodiscard]] ScrollOffsets clamp_scroll(ScrollOffsets scroll) const noexcept;
  // Sets the offsets this snapshot draws and answers with.
  void set_scroll(ScrollOffsets scroll) noexcept { scroll_ = scroll; }
  // The offsets that bring a caret at `caret` (limited to the text) into
  // view, starting from the snapshot's own.
  [[nodiscard]] ScrollOffsets autoscroll(std::size_t caret, Affinity affinity) const noexcept;

  // The row holding `offset` (start <= offset <= end): with leading affinity
  // the last such row, with trailing the first; past every row, the last
  // row. Nothing without rows.
  [[nodiscard]] std::optional<std::size_t> row_for_offset(std::size_t offset,
                                                          Affinity affinity) const noexcept;
  // x of `offset` (limited to the row) relative to the row's start.
  [[nodiscard]] float x_for_offset_in_row(const LayoutLine& row, std::size_t offset) const noexcept;
  // The top of a caret at `offset`, in window coordinates.
  [[nodiscard]] std::optional<PointF> position_for_offset(std::size_t offset,
                                                          Affinity affinity) const noexcept;
  // The rectangles covering [a, b), one per row it touches, in window
  // coordinates; a range running through a line break extends 4 px past the
  // row's last character.
  [[nodiscard]] std::vector<RectF> rectangles_for_range(std::size_t a, std::size_t b) const;
  [[nodiscard]] HitTest hit_test(PointF point) const noexcept;

 private:
  // Caret index within `line` (relative bytes) nearest to x; ties go to the
  // earlier stop.
  [[nodiscard]] std::size_t nearest_index(const ShapedLine& line, float x) const noexcept;
  // Relative byte index of the glyph under x, or nothing past the line.
  [[nodiscard]] std::optional<std::size_t> glyph_index_at(const ShapedLine& line,
                                                          float x) const noexcept;

  std::vector<ShapedLine> lines_;
  std::vector<std::size_t> line_starts_;
  std::vector<LayoutLine> rows_;
  RectF bounds_;
  std::size_t text_len_ = 0;
  float line_height_ = 0;
  float content_width_ = 0;
  float content_height_ = 0;
  ScrollOffsets scroll_;
};

// The x of the first caret stop at or after relative byte `index`, or the
// line width when there is none.
[[nodiscard]] float x_for_index(const ShapedLine& line, std::size_t index) noexcept;

}  // namespace tovanel::desktop::text_editor
