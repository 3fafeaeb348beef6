#include "runtime/view_queries.h"

#include <gtest/gtest.h>

#include "runtime/view_decoder.h"
#include "view_test_support.h"

namespace tovanel::runtime {
namespace {

using testing::encode;
using testing::view_of;

// A decoded view with fields and canvases at different depths, one field
// behind a menu bar and one control only inside a menu.
ViewNode sample_view() {
  const ViewNode tree = view_of(Column{{
      Row{{
          Text{0, "title"},
          MenuBar{Column{{Canvas{40, 8, 8, {}}, Field{2, false, true, "locked", ""}}},
                  {MenuEntry{MenuEntry::Item{"Item", 3, false, false, false}}}},
      }},
      Field{1, false, false, "hello", "name"},
      Canvas{41, 8, 8, {}},
      MenuButton{4, false, "More", {MenuEntry{MenuEntry::Item{"Hidden", 5, false, false, false}}}},
  }});
  auto decoded = decode_view(encode(tree));
  EXPECT_TRUE(decoded.has_value());
  return decoded ? *decoded : ViewNode{};
}

TEST(ViewQueries, FindFieldsThroughContainersAndMenuBars) {
  const ViewNode view = sample_view();
  EXPECT_EQ(field_value(view, 1), "hello");
  EXPECT_EQ(field_value(view, 2), "locked");
  EXPECT_TRUE(field_enabled(view, 1));
  EXPECT_FALSE(field_enabled(view, 2));  // disabled
  // Numbers of other controls, menu items or nothing at all are not fields.
  for (std::uint32_t other : {3u, 4u, 5u, 40u, 99u}) {
    EXPECT_EQ(field_value(view, other), std::nullopt) << other;
    EXPECT_FALSE(field_enabled(view, other)) << other;
  }
}

TEST(ViewQueries, CanvasIdIsTheFirstCanvasDepthFirst) {
  // The canvas behind the menu bar comes before the shallower one after it.
  EXPECT_EQ(canvas_id(sample_view()), 40u);
  EXPECT_EQ(canvas_id(view_of(Row{{Text{0, "no canvas"}}})), std::nullopt);
  EXPECT_EQ(canvas_id(ViewNode{}), std::nullopt);  // a root with no child
}

TEST(ViewQueries, FirstOfRepeatedNumbersWinsInHandBuiltTrees) {
  // Decoded views never repeat a number, but the queries must still be
  // well-defined on any tree.
  const ViewNode tree =
      view_of(Column{{Field{7, false, true, "first", ""}, Field{7, false, false, "second", ""}}});
  EXPECT_EQ(field_value(tree, 7), "first");
  EXPECT_FALSE(field_enabled(tree, 7));
}

}  // namespace
}  // namespace tovanel::runtime
