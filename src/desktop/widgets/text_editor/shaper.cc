#include "desktop/widgets/text_editor/shaper.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>
#include <algorithm>

namespace tovanel::desktop::text_editor {
namespace {

constexpr std::size_t kSoftChunkBytes = 96;
constexpr std::size_t kHardChunkBytes = 256;
constexpr std::size_t kRtlChunkBytes = 1024;

bool is_continuation(unsigned char c) {
  return (c & 0xc0) == 0x80;
}

// The code point starting at `text[i]` (a lead byte of well-formed UTF-8).
char32_t decode_at(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  const auto more = [&](std::size_t k) {
    return i + k < text.size()
               ? static_cast<char32_t>(static_cast<unsigned char>(text[i + k]) & 0x3f)
               : 0;
  };
  if (c < 0x80) return c;
  if (c < 0xe0) return (static_cast<char32_t>(c & 0x1f) << 6) | more(1);
  if (c < 0xf0) return (static_cast<char32_t>(c & 0x0f) << 12) | (more(1) << 6) | more(2);
  return (static_cast<char32_t>(c & 0x07) << 18) | (more(1) << 12) | (more(2) << 6) | more(3);
}

// Whether a sequence starting with `lead` can encode a right-to-left letter
// (a cheap test before decoding).
bool may_be_rtl(unsigned char lead) {
  return (lead >= 0xd6 && lead <= 0xe0) || lead == 0xef || lead == 0xf0;
}

// Scripts written right to left (Hebrew, Arabic, Syriac, Thaana, N'Ko and
// their presentation forms, and the historic right-to-left blocks).
bool is_rtl(char32_t c) {
  return (c >= 0x0590 && c <= 0x08ff) || (c >= 0xfb1d && c <= 0xfdff) ||
         (c >= 0xfe70 && c <= 0xfeff) || (c >= 0x10800 && c <= 0x10fff) ||
         (c >= 0x1e800 && c <= 0x1efff);
}

// The length of the chunk at the start of `text`. Cuts depend only on the
// bytes near them, so an edit moves no cut away from the text around it.
// A right-to-left run is kept whole (up to kRtlChunkBytes): chunks are laid
// out left to right, and a cut inside such a run would swap its pieces.
std::size_t chunk_length(std::string_view text) {
  std::uint32_t word_hash = 2166136261u;
  bool rtl_before = false;  // the last letter before here was right to left
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (is_continuation(c)) continue;
    const char32_t code = c < 0x80 ? c : decode_at(text, i);
    const std::size_t next = i + (c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4);
    const bool next_rtl = next < text.size() &&
                          may_be_rtl(static_cast<unsigned char>(text[next])) &&
                          is_rtl(decode_at(text, next));
    if (is_rtl(code)) rtl_before = true;
    if (rtl_before || next_rtl) {
      if (next >= kRtlChunkBytes && next < text.size() &&
          !is_continuation(static_cast<unsigned char>(text[next])))
        return next;
      if (code == ' ' && !next_rtl && !is_rtl(code)) {
        // A space followed by a Latin letter ends the run (digits still
        // belong to it: they are laid out with the right-to-left text).
        const auto following = next < text.size() ? static_cast<unsigned char>(text[next]) : 0;
        const bool ends =
            following < 0x80 && (following | 0x20) >= 'a' && (following | 0x20) <= 'z';
        if (ends) {
          rtl_before = false;
          return next;
        }
      }
      continue;
    }
    if (code == ' ') {
      // Cut after about one space in four, and after every space once the
      // chunk is long.
      if ((word_hash & 3u) == 0 || next >= kSoftChunkBytes) return next;
      word_hash = 2166136261u;
      continue;
    }
    word_hash = (word_hash ^ c) * 16777619u;
    if (next >= kSoftChunkBytes && next < text.size()) {
      const auto following = static_cast<unsigned char>(text[next]);
      // Past the soft limit cut before an ASCII letter (which cannot continue
      // a cluster), past the hard limit before any character.
      const bool ascii_letter =
          following < 0x80 && ((following | 0x20) >= 'a' && (following | 0x20) <= 'z');
      if (ascii_letter || (next >= kHardChunkBytes && !is_continuation(following))) return next;
    }
  }
  return text.size();
}

}  // namespace

void TextShaper::set_font(const QFont& font) {
  if (font == font_ && font.letterSpacing() == font_.letterSpacing()) return;
  font_ = font;
  current_.clear();
  previous_.clear();
}

std::shared_ptr<const ShapedChunk> TextShaper::chunk(std::string_view text) {
  if (const auto it = current_.find(text); it != current_.end()) return it->second;
  if (const auto it = previous_.find(text); it != previous_.end()) {
    auto node = previous_.extract(it);
    return current_.insert(std::move(node)).position->second;
  }
  auto shaped = std::make_shared<ShapedChunk>();
  const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Byte offset of every UTF-16 position.
  std::vector<std::size_t> bytes(static_cast<std::size_t>(string.size()) + 1, 0);
  std::size_t b = 0;
  for (qsizetype i = 0; i < string.size(); ++i) {
    bytes[static_cast<std::size_t>(i)] = b;
    const char16_t u = string[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < string.size()) {
      bytes[static_cast<std::size_t>(i + 1)] = b;
      b += 4;
      ++i;
    } else {
      b += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
    }
  }
  bytes.back() = b;

  QTextLayout& layout = shaped->layout;
  layout.setText(string);
  layout.setFont(font_);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  // Every chunk of a line shares the line's left-to-right base direction.
  option.setTextDirection(Qt::LeftToRight);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) {
    line.setLineWidth(1e6);
    line.setPosition(QPointF(0, 0));
  }
  layout.endLayout();
  if (line.isValid()) {
    shaped->ascent = static_cast<float>(line.ascent());
    int pos = 0;
    const int end = static_cast<int>(string.size());
    while (pos < end) {
      shaped->glyphs.push_back(
          {bytes[static_cast<std::size_t>(pos)], static_cast<float>(line.cursorToX(pos))});
      const int next = layout.nextCursorPosition(pos);
      pos = next > pos ? next : pos + 1;
    }
    shaped->width = static_cast<float>(line.cursorToX(end));
  }
  return current_.emplace(std::string(text), std::move(shaped)).first->second;
}

ShapedTextLine TextShaper::shape_line(std::string_view line) {
  ShapedTextLine out;
  out.geometry.len = line.size();
  out.geometry.glyphs.reserve(line.size());
  float x = 0;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t len = chunk_length(line.substr(at));
    std::shared_ptr<const ShapedChunk> piece = chunk(line.substr(at, len));
    for (const Glyph& g : piece->glyphs)
      out.geometry.glyphs.emplace_back(Glyph{at + g.index, x + g.x});
    out.chunks.push_back({piece, x});
    x += piece->width;
    at += len;
  }
  out.geometry.width = x;
  return out;
}

std::vector<ShapedTextLine> TextShaper::shape(std::string_view text) {
  std::vector<ShapedTextLine> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(
        shape_line(text.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

void TextShaper::end_frame() {
  previous_ = std::move(current_);
  current_.clear();
}

void draw_line(QPainter& painter, const ShapedTextLine& line, float left, float top, float baseline,
               float clip_left, float clip_right, const QColor& color) {
  painter.setPen(color);
  const auto& chunks = line.chunks;
  // The first chunk that ends right of the clip's left edge.
  auto it =
      std::upper_bound(chunks.begin(), chunks.end(), clip_left - left,
                       [](float v, const PlacedChunk& c) { return v < c.x + c.shape->width; });
  for (; it != chunks.end() && left + it->x <= clip_right; ++it) {
    it->shape->layout.draw(&painter, QPointF(left + it->x, top + baseline - it->shape->ascent));
  }
}

float baseline_in_row(const QFont& font, float line_height) {
  const QFontMetricsF metrics(font);
  const auto ascent = static_cast<float>(metrics.ascent());
  const auto descent = static_cast<float>(metrics.descent());
  return (line_height - (ascent + descent)) / 2 + ascent;
}

}  // namespace tovanel::desktop::text_editor
