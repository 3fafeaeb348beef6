/*
 * Checks LayoutSnapshot, which places shaped lines of glyph stops as rows in a bounds rectangle.
 * From those rows it answers caret positions, selection rectangles, hit tests and scroll limits.
 * Monospace lines of 10-pixel glyphs keep every expected number a multiple of ten. Scroll offsets
 * given to build or set_scroll shift positions left.
 */
#include "desktop/widget_logic/layout_snapshot.h"

#include <gtest/gtest.h>

namespace tovanel::desktop::text_editor {
namespace {

// A line of `len` one-byte characters, each `advance` px wide.
ShapedLine monospace(std::size_t len, float advance = 10) {
  ShapedLine line;
  line.len = len;
  line.width = advance * static_cast<float>(len);
  // Glyph i starts at advance * i, so at 10 pixels offset 3 sits at 30.
  for (std::size_t i = 0; i < len; ++i) line.glyphs.push_back({i, advance * static_cast<float>(i)});
  return line;
}

constexpr RectF kBounds{100, 50, 60, 16};
constexpr float kLineHeight = 16;

LayoutSnapshot single(std::size_t len, ScrollOffsets scroll = {}) {
  return LayoutSnapshot::build({monospace(len)}, len, kBounds, kLineHeight, scroll);
}

// "abc\ndefgh": two hard lines.
LayoutSnapshot two_lines() {
  // The length of 9 counts the newline: abc is 0 to 3, the break is at 3, and defgh is 4 to 9.
  return LayoutSnapshot::build({monospace(3), monospace(5)}, 9, {0, 0, 200, 40}, kLineHeight, {});
}

// "abcdef" wrapped after "abc": a soft break at offset 3.
LayoutSnapshot soft_wrapped() {
  ShapedLine line = monospace(6);
  line.wrap_boundaries = {3};
  return LayoutSnapshot::build({line}, 6, {0, 0, 200, 40}, kLineHeight, {});
}

TEST(LayoutSnapshot, RowsOfHardAndSoftLines) {
  const LayoutSnapshot hard = two_lines();
  ASSERT_EQ(hard.rows().size(), 2u);
  EXPECT_EQ(hard.rows()[0], (LayoutLine{0, 0, 3, 0, 0, true}));
  EXPECT_EQ(hard.rows()[1], (LayoutLine{1, 4, 9, 16, 0, false}));
  // The width is that of the longer line, 5 * 10, and the height is two rows of 16. An empty line
  // still takes one row.
  EXPECT_EQ(hard.content_width(), 50);
  EXPECT_EQ(hard.content_height(), 32);

  const LayoutSnapshot soft = soft_wrapped();
  ASSERT_EQ(soft.rows().size(), 2u);
  // The soft row covers 3 to 6 and carries 30, the x of offset 3, which positions in it subtract:
  // offset 5 lies at 50 - 30 = 20.
  EXPECT_EQ(soft.rows()[1], (LayoutLine{0, 3, 6, 16, 30, false}));
  EXPECT_EQ(soft.x_for_offset_in_row(soft.rows()[1], 5), 20);

  const LayoutSnapshot empty = LayoutSnapshot::build({monospace(0)}, 0, kBounds, kLineHeight, {});
  EXPECT_EQ(empty.content_height(), kLineHeight);
}

TEST(LayoutSnapshot, PositionsHonourAffinityAtSoftBreaks) {
  const LayoutSnapshot soft = soft_wrapped();
  // Offset 3 ends the upper row and starts the lower one. Leading picks the lower start and
  // Trailing the upper end. 99 clamps to 6, at 60 - 30 = 30.
  EXPECT_EQ(soft.position_for_offset(3, Affinity::Leading), (PointF{0, 16}));
  EXPECT_EQ(soft.position_for_offset(3, Affinity::Trailing), (PointF{30, 0}));
  // Past the text: clamped to its end.
  EXPECT_EQ(soft.position_for_offset(99, Affinity::Leading), (PointF{30, 16}));

  const LayoutSnapshot none = LayoutSnapshot::build({}, 0, kBounds, kLineHeight, {7, 0});
  EXPECT_EQ(none.position_for_offset(0, Affinity::Leading), (PointF{93, 50}));
}

TEST(LayoutSnapshot, RectanglesExtendThroughLineBreaks) {
  const LayoutSnapshot hard = two_lines();
  EXPECT_TRUE(hard.rectangles_for_range(2, 2).empty());
  EXPECT_TRUE(hard.rectangles_for_range(5, 2).empty());
  // "c\nd": the first row gets 4 px past its last character.
  const std::vector<RectF> through = hard.rectangles_for_range(2, 5);
  ASSERT_EQ(through.size(), 2u);
  EXPECT_EQ(through[0], (RectF{20, 0, 14, 16}));
  EXPECT_EQ(through[1], (RectF{0, 16, 10, 16}));
  // Ending exactly at the break selects no break.
  const std::vector<RectF> before = hard.rectangles_for_range(1, 3);
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0], (RectF{10, 0, 20, 16}));
  // Starting at the end of a row still counts the break.
  const std::vector<RectF> from_end = hard.rectangles_for_range(3, 4);
  ASSERT_EQ(from_end.size(), 1u);
  EXPECT_EQ(from_end[0], (RectF{30, 0, 4, 16}));
}

TEST(LayoutSnapshot, HitTesting) {
  const LayoutSnapshot s = single(3);  // glyph stops at 0, 10, 20; width 30
  struct Case {
    const char* name;
    PointF point;
    HitTest expected;
  };
  // x is measured from 100 against stops 0, 10, 20 and 30. 113 lies 3 into glyph 1, so the caret
  // goes to 1, 117 goes to 2, and the tie at 115 goes to 1. Points outside the rows or past the
  // line report false with a clamped offset.
  const Case cases[] = {
      {"above the text", {120, 49}, {false, 0, 0, Affinity::Leading}},
      {"below the last row", {120, 66}, {false, 3, 3, Affinity::Leading}},
      {"inside a glyph, nearer its start", {113, 55}, {true, 1, 1, Affinity::Leading}},
      {"inside a glyph, nearer its end", {117, 55}, {true, 1, 2, Affinity::Leading}},
      {"exactly halfway goes to the earlier stop", {115, 55}, {true, 1, 1, Affinity::Leading}},
      {"past the line", {150, 55}, {false, 3, 3, Affinity::Leading}},
      {"left of the text", {90, 55}, {true, 0, 0, Affinity::Leading}},
  };
  for (const Case& c : cases) EXPECT_EQ(s.hit_test(c.point), c.expected) << c.name;

  EXPECT_EQ(LayoutSnapshot::build({}, 0, kBounds, kLineHeight, {}).hit_test({120, 55}),
            (HitTest{false, 0, 0, Affinity::Leading}));
}

TEST(LayoutSnapshot, HitTestOneByteLineAndSoftBreak) {
  const LayoutSnapshot one = single(1);  // width 10
  EXPECT_EQ(one.hit_test({105, 55}).offset, 0u);
  EXPECT_EQ(one.hit_test({105.5f, 55}).offset, 1u);

  const LayoutSnapshot soft = soft_wrapped();
  const HitTest end_of_upper = soft.hit_test({29, 5});
  EXPECT_EQ(end_of_upper.offset, 3u);
  EXPECT_EQ(end_of_upper.affinity, Affinity::Trailing);
  EXPECT_EQ(soft.hit_test({1, 20}).offset, 3u);
  EXPECT_EQ(soft.hit_test({1, 20}).affinity, Affinity::Leading);
}

TEST(LayoutSnapshot, HitTestingAccountsForScroll) {
  const LayoutSnapshot s = single(20, {50, 0});
  // x 101 is 1 into the text plus 50 scrolled, that is 51, nearer the start of glyph 5.
  EXPECT_EQ(s.hit_test({101, 55}).offset, 5u);
  EXPECT_EQ(s.position_for_offset(5, Affinity::Leading), (PointF{100, 50}));
}

TEST(LayoutSnapshot, AutoscrollKeepsTheCaretInside) {
  // 20 characters, 200 px of text in a 60 px box.
  const LayoutSnapshot s = single(20);
  // The caret column at 200 to 201 must fit in 60 pixels, so the scroll is 201 - 60 = 141, which
  // is also the maximum.
  const ScrollOffsets at_end = s.autoscroll(20, Affinity::Leading);
  LayoutSnapshot scrolled = single(20, at_end);
  const PointF caret = *scrolled.position_for_offset(20, Affinity::Leading);
  // The caret's 1 px column lies just inside the right edge.
  EXPECT_EQ(caret.x + 1, kBounds.right());
  EXPECT_EQ(at_end, s.max_scroll());

  EXPECT_EQ(scrolled.autoscroll(0, Affinity::Leading), (ScrollOffsets{0, 0}));
  // A caret already in view does not scroll.
  scrolled.set_scroll({50, 0});
  EXPECT_EQ(scrolled.autoscroll(8, Affinity::Leading), (ScrollOffsets{50, 0}));
  // A caret left of the view scrolls just far enough.
  EXPECT_EQ(scrolled.autoscroll(3, Affinity::Leading), (ScrollOffsets{30, 0}));
}

TEST(LayoutSnapshot, ScrollClampingStaysWithinContent) {
  const LayoutSnapshot s = single(20);
  EXPECT_EQ(s.clamp_scroll({-5, -5}), (ScrollOffsets{0, 0}));
  EXPECT_EQ(s.clamp_scroll({1000, 1000}), s.max_scroll());
  EXPECT_EQ(s.max_scroll().y, 0);
  // Text that fits never scrolls.
  EXPECT_EQ(single(3).max_scroll(), (ScrollOffsets{0, 0}));
}

}  // namespace
}  // namespace tovanel::desktop::text_editor
