#pragma once

#include <QColor>
#include <QFont>
#include <QTextLayout>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "desktop/widget_logic/layout_snapshot.h"

class QPainter;

namespace tovanel::desktop::text_editor {

// One shaped piece of a line, kept in a cache keyed by its text.
struct ShapedChunk {
  QTextLayout layout;
  std::vector<Glyph> glyphs;  // relative to the chunk
  float width = 0;
  float ascent = 0;
};

// A chunk placed in its line.
struct PlacedChunk {
  std::shared_ptr<const ShapedChunk> shape;
  float x = 0;
};

// A shaped hard line: the geometry for LayoutSnapshot and what paint draws.
struct ShapedTextLine {
  ShapedLine geometry;
  std::vector<PlacedChunk> chunks;
};

// Shapes single-line text with Qt's text engine. Long lines are cut into
// chunks after spaces at content-defined places (and at most every 256
// bytes), each shaped once and kept while it is in use, so an edit reshapes
// only the chunk it touches and painting draws only the chunks in view.
// Shaping across a cut loses kerning between the two chunks, which after a
// space is nothing.
class TextShaper {
 public:
  // Drops every cached chunk when the font changes.
  void set_font(const QFont& font);
  [[nodiscard]] const QFont& font() const noexcept { return font_; }

  // The hard lines of `text` (split at line feeds), shaped without wrapping.
  [[nodiscard]] std::vector<ShapedTextLine> shape(std::string_view text);
  // Ends a frame: chunks not used since the previous call are released.
  void end_frame();

  [[nodiscard]] std::size_t cached_chunks() const noexcept {
    return current_.size() + previous_.size();
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  using Cache =
      std::unordered_map<std::string, std::shared_ptr<const ShapedChunk>, Hash, std::equal_to<>>;

  [[nodiscard]] std::shared_ptr<const ShapedChunk> chunk(std::string_view text);
  [[nodiscard]] ShapedTextLine shape_line(std::string_view line);

  QFont font_;
  Cache current_;
  Cache previous_;
};

// Draws `line` with its left end at x = `left`, its row's top at `top` and
// its baseline `baseline` below that, skipping chunks outside
// [clip_left, clip_right].
void draw_line(QPainter& painter, const ShapedTextLine& line, float left, float top, float baseline,
               float clip_left, float clip_right, const QColor& color);

// Where the baseline sits below a row's top for `font` in rows `line_height`
// tall: the font's ascent and descent centred in the row.
[[nodiscard]] float baseline_in_row(const QFont& font, float line_height);

}  // namespace tovanel::desktop::text_editor
