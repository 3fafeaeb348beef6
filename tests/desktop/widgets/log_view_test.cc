/*
 * Tests of LogView, a widget that shows a list of text lines held under a source key, checked
 * through its getters, its vertical scroll bar and Qt accessibility. Setting the same lines again
 * under the same key keeps the held list and asks for no repaint, while a new key sends the view
 * back to the top. The scroll position is a row plus a pixel offset into it, and it follows later
 * changes in line count. Accessibility nodes are built only for rows in view, and each row's id
 * lasts as long as the row does.
 */
#include "desktop/widgets/log_view.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QScrollBar>
#include <string>
#include <vector>

namespace tovanel::desktop {
namespace {

using Lines = std::vector<std::string>;
using Position = LogView::ScrollPosition;

Lines numbered(std::size_t count, std::string_view prefix = "line ") {
  Lines lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) lines.push_back(std::string(prefix) + std::to_string(i));
  return lines;
}

// A shown view five rows high.
struct Shown {
  Shown() {
    // Five rows of kRowHeight make visible_rows span exactly five rows, e.g. (10, 15) once
    // scrolled to row 10.
    view.resize(300, 5 * LogView::kRowHeight);
    view.show();
  }
  LogView view;
};

TEST(LogView, UnchangedLinesUnderTheSameKeyCostNothing) {
  LogView view;
  const Lines lines = numbered(3);
  view.set("a", lines);
  // lines() returns a shared pointer, so the later comparison checks that the very same list
  // object is still held.
  const auto held = view.lines();
  const auto repaints = view.repaint_requests();

  view.set("a", lines);
  EXPECT_EQ(view.repaint_requests(), repaints);
  EXPECT_EQ(view.lines(), held);  // not even replaced by an equal copy
}

TEST(LogView, AnotherKeyScrollsToTheTop) {
  Shown shown;
  const Lines lines = numbered(50);
  shown.view.set("a", lines);
  // A position is a row plus a pixel offset into it: {20, 7} is 7 px below the top of row 20.
  shown.view.scroll_to(Position{20, 7});
  const auto repaints = shown.view.repaint_requests();

  shown.view.set("b", lines);
  EXPECT_EQ(shown.view.scroll_position(), std::nullopt);
  EXPECT_EQ(shown.view.visible_rows().first, 0u);
  EXPECT_EQ(shown.view.verticalScrollBar()->value(), 0);
  EXPECT_GT(shown.view.repaint_requests(), repaints);
  EXPECT_EQ(shown.view.source_key(), "b");
}

TEST(LogView, ScrollPositionFollowsTheLines) {
  struct Case {
    const char* name;
    std::size_t before;
    Position scrolled;
    std::size_t after;
    Position expected;
  };
  // The position stays put while its row still exists. When the new count is at or below the
  // scrolled row, the position becomes {count, 0}: 50 lines at {30, 9} shrunk to 30 give {30, 0},
  // and shrunk to 0 give {0, 0}.
  const Case cases[] = {
      {"appending keeps the first visible line", 40, {10, 6}, 60, {10, 6}},
      {"shrinking below it shows the end", 50, {30, 0}, 5, {5, 0}},
      {"shrinking to it drops the offset", 50, {30, 9}, 30, {30, 0}},
      {"shrinking to nothing", 50, {30, 9}, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown shown;
    shown.view.set("a", numbered(c.before));
    shown.view.scroll_to(c.scrolled);
    ASSERT_EQ(shown.view.scroll_position(), c.scrolled);
    // Same key with different text, so the position is adjusted rather than reset.
    shown.view.set("a", numbered(c.after, "other "));
    EXPECT_EQ(shown.view.scroll_position(), c.expected);
  }
}

TEST(LogView, AppendingKeepsLineTenOnTop) {
  Shown shown;
  shown.view.set("a", numbered(40));
  shown.view.scroll_to(Position{10, 0});
  EXPECT_EQ(shown.view.visible_rows(), std::make_pair(std::size_t{10}, std::size_t{15}));
  shown.view.set("a", numbered(41));
  EXPECT_EQ(shown.view.visible_rows().first, 10u);
  // The scroll bar counts pixels, so row 10 sits at 10 * kRowHeight.
  EXPECT_EQ(shown.view.verticalScrollBar()->value(), 10 * LogView::kRowHeight);
}

TEST(LogView, UserScrollingMovesThePosition) {
  Shown shown;
  shown.view.set("a", numbered(100));
  // Three rows plus 5 px of scroll bar value read back as {3, 5}.
  shown.view.verticalScrollBar()->setValue(3 * LogView::kRowHeight + 5);
  EXPECT_EQ(shown.view.scroll_position(), (Position{3, 5}));
  EXPECT_EQ(shown.view.visible_rows().first, 3u);
}

TEST(LogView, RowIdentitiesStayWhileTheRowExists) {
  LogView view;
  view.set("a", numbered(3));
  const std::uint32_t first = view.row_accessibility_id(0);
  const std::uint32_t third = view.row_accessibility_id(2);
  // Zero stands for no row, so a live row's id is nonzero.
  EXPECT_NE(first, 0u);
  EXPECT_NE(first, third);

  view.set("a", numbered(10, "more "));
  // Growing the list keeps the ids of rows that were already there.
  EXPECT_EQ(view.row_accessibility_id(0), first);
  EXPECT_EQ(view.row_accessibility_id(2), third);

  // A row that went away comes back as a new object.
  view.set("a", numbered(2));
  EXPECT_EQ(view.row_accessibility_id(2), 0u);
  view.set("a", numbered(3));
  // Row 0 survived the shrink and keeps its id, while the recreated row 2 gets a fresh one.
  EXPECT_NE(view.row_accessibility_id(2), third);
  EXPECT_EQ(view.row_accessibility_id(0), first);
}

TEST(LogView, EmptyLogPublishesItsPlaceholder) {
  Shown shown;
  shown.view.set("a", Lines{});
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&shown.view);
  ASSERT_NE(list, nullptr);
  // With no lines, the list exposes one static-text child that carries the placeholder message.
  ASSERT_EQ(list->childCount(), 1);
  QAccessibleInterface* text = list->child(0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->role(), QAccessible::StaticText);
  EXPECT_EQ(text->text(QAccessible::Name), "No log messages yet");
  EXPECT_EQ(list->indexOfChild(text), 0);
  EXPECT_NE(shown.view.empty_accessibility_id(), 0u);
}

TEST(LogView, OnlyVisibleRowsAreBuiltOfAHugeLog) {
  Shown shown;
  const Lines lines = numbered(100'000);
  shown.view.set("a", lines);
  shown.view.scroll_to(Position{50'000, 0});
  const auto [first, last] = shown.view.visible_rows();
  EXPECT_EQ(first, 50'000u);
  EXPECT_EQ(last, 50'005u);

  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&shown.view);
  ASSERT_EQ(list->childCount(), 5);
  QAccessibleInterface* row = list->child(2);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->role(), QAccessible::StaticText);
  EXPECT_EQ(row->text(QAccessible::Name), "line 50002");
  EXPECT_EQ(row->rect().height(), LogView::kRowHeight);
  EXPECT_EQ(list->child(2), row);  // one node per row, asked for twice
  EXPECT_EQ(list->indexOfChild(row), 2);

  shown.view.grab();  // paints without touching the rows out of sight
  // Row 50004 is the last row in view and keeps its id through the paint.
  EXPECT_NE(shown.view.row_accessibility_id(50'004), 0u);
}

TEST(LogView, ReplacingTheLinesLeavesAHeldListAlone) {
  LogView view;
  view.set("a", numbered(2));
  // The held pointer keeps the two-line list alive and unchanged after set installs a four-line
  // one.
  const std::shared_ptr<const LogView::Lines> held = view.lines();
  view.set("a", numbered(4));
  EXPECT_EQ(held->size(), 2u);
  EXPECT_EQ(view.lines()->size(), 4u);
}

}  // namespace
}  // namespace tovanel::desktop
