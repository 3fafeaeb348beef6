// The editor's geometry and boundary conversions on arbitrary input: shaped
// lines built from the bytes (lengths, advances, wrap points), then every
// query at points and offsets the bytes choose. Each answer must stay inside
// the text and the content, and the UTF-16 conversions must land on
// character boundaries.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/widget_logic/layout_snapshot.h"
#include "desktop/widget_logic/utf16.h"
#include "ui/text/utf8.h"

namespace {

using namespace tovanel::desktop::text_editor;

// Builds zero to four random shaped lines from the input, lays them out once in a LayoutSnapshot,
// then runs up to eight rounds of offset, point and range queries against it, all drawn in order
// from one Reader. The snapshot's scroll is clamped and set before any query, so later answers
// start from a reachable position. Whatever bytes the Reader has not consumed are then turned into
// valid UTF-8 for the UTF-16 conversion and line-break checks.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // Past the end this returns 0 without advancing, so even an empty input runs every step, with
  // zero lines.
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  bool empty() const { return at_ >= size_; }
  std::size_t remaining() const { return size_ - at_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const std::size_t line_count = in.byte() % 5;
  std::vector<ShapedLine> lines;
  std::size_t text_len = 0;
  for (std::size_t l = 0; l < line_count; ++l) {
    ShapedLine line;
    line.len = in.byte() % 40;
    float x = 0;
    for (std::size_t i = 0; i < line.len; ++i) {
      // Some glyphs stand for several bytes (clusters, ligatures).
      if (in.byte() % 4 == 0 && i != 0) continue;
      // Glyph offsets strictly increase and x never decreases, because each advance is between 0
      // and 15.
      line.glyphs.push_back({i, x});
      x += static_cast<float>(in.byte() % 16);
    }
    line.width = x;
    const std::size_t wraps = in.byte() % 3;
    std::size_t last = 0;
    for (std::size_t w = 0; w < wraps && line.len > 0; ++w) {
      // `at` falls between `last` and the line's length. The loop stops as soon as a draw fails to
      // move forward or reaches the end, so boundaries strictly increase inside the line: with a
      // length of 10 and `last` 0, a byte of 7 gives 7.
      const std::size_t at = last + in.byte() % (line.len - last + 1);
      if (at <= last || at >= line.len) break;
      line.wrap_boundaries.push_back(at);
      last = at;
    }
    // Every line but the last adds one byte for its line break, so lengths 3 and 5 give a text of
    // 9 bytes.
    text_len += line.len + (l + 1 < line_count ? 1 : 0);
    lines.push_back(std::move(line));
  }
  const RectF bounds{static_cast<float>(in.byte()), static_cast<float>(in.byte()),
                     static_cast<float>(in.byte() % 200), static_cast<float>(in.byte() % 60)};
  const ScrollOffsets scroll{static_cast<float>(in.byte()) - 20,
                             static_cast<float>(in.byte()) - 20};
  // The 16 passed here is the height each range rectangle must have below.
  LayoutSnapshot snapshot = LayoutSnapshot::build(std::move(lines), text_len, bounds, 16, scroll);
  const ScrollOffsets clamped = snapshot.clamp_scroll(scroll);
  const ScrollOffsets max = snapshot.max_scroll();
  check(clamped.x >= 0 && clamped.x <= max.x && clamped.y >= 0 && clamped.y <= max.y);
  snapshot.set_scroll(clamped);

  for (int q = 0; q < 8 && !in.empty(); ++q) {
    // Offsets can run up to two past the text's end, so out-of-range handling is exercised too: a
    // text of 9 bytes gives offsets 0 to 11.
    const std::size_t offset = in.byte() % (text_len + 3);
    const Affinity affinity = in.byte() % 2 == 0 ? Affinity::Leading : Affinity::Trailing;
    const ScrollOffsets auto_scroll = snapshot.autoscroll(offset, affinity);
    // The small tolerance allows for float rounding in the computed scroll.
    check(auto_scroll.x >= 0 && auto_scroll.x <= max.x + 0.001f);
    check(auto_scroll.y >= 0 && auto_scroll.y <= max.y + 0.001f);
    if (const auto p = snapshot.position_for_offset(offset, affinity))
      check(std::isfinite(p->x) && std::isfinite(p->y));
    const PointF point{static_cast<float>(in.byte()) - 20, static_cast<float>(in.byte()) - 20};
    const HitTest hit = snapshot.hit_test(point);
    check(hit.offset <= text_len);
    if (hit.inside) check(hit.character < text_len);
    const std::size_t end = in.byte() % (text_len + 3);
    for (const RectF& r : snapshot.rectangles_for_range(offset, end))
      check(r.width >= 0 && r.height == 16);
  }

  // The rest of the input as text for the boundary conversions.
  std::string text = tovanel::ui::text::to_valid_utf8(std::string_view(
      reinterpret_cast<const char*>(data) + (size - in.remaining()), in.remaining()));
  const std::size_t units = utf16_offset(text, text.size());
  // The step grows with `a` (0, 1, 2, 3, 5, 7, 10, ...), so long texts stay cheap, and `a` reaches
  // one unit past the end.
  for (std::size_t a = 0; a <= units + 1; a += 1 + a / 3) {
    const tovanel::ui::text::ByteRange r = utf16_range_to_utf8(text, a, units + 1 - a);
    check(r.start <= r.end && r.end <= text.size());
    check(tovanel::ui::text::is_char_boundary(text, r.start));
    check(tovanel::ui::text::is_char_boundary(text, r.end));
    check(utf16_offset(text, r.start) >= std::min(a, units + 1 - a) || r.start == text.size());
  }
  // Stripping must leave neither a carriage return nor a line feed anywhere in the text.
  check(strip_line_breaks(text).find_first_of("\r\n") == std::string::npos);
  return 0;
}
