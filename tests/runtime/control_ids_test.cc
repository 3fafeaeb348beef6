/*
 * Checks control_ids::collect, which walks a view tree depth first and returns the id and kind of
 * each field and labelled control, or an error string when the view breaks a limit. The first test
 * fixes which node kinds count and in what order; the second fixes the 256-control limit, the 1
 * MiB total for labels, and that the count is checked first.
 */
#include "runtime/control_ids.h"

#include <gtest/gtest.h>

#include <string>

#include "view_test_support.h"

namespace tovanel::runtime {
namespace {

using control_ids::collect;
using control_ids::ControlId;
using control_ids::ControlKind;
using testing::view_of;

TEST(CollectControlIds, ListsFieldsAndLabelledControlsDepthFirst) {
  // Buttons and checkboxes are collected as labelled and fields as field, including those nested
  // in the Row and the MenuBar; menu item 9, the flag, list item, menu button and canvas are
  // skipped, so ids 5 to 9 never appear.
  const ViewNode tree = view_of(Column{{
      Button{1, ButtonStyle::primary, false, "Go"},
      Row{{Field{2, false, false, "", ""}, Checkbox{3, CheckState::on, false, "Check"}}},
      MenuBar{Field{4, false, true, "", ""},
              {MenuEntry{MenuEntry::Item{"Menu item", 9, false, false, false}}}},
      // Kinds that are not collected:
      FlagControl{5, false, false, "Flag"},
      List{{ListItem{false, false, false, false, 6, "item"}}},
      MenuButton{7, false, "More", {MenuEntry{MenuEntry::Separator{}}}},
      Canvas{8, 4, 4, {}},
      Button{10, ButtonStyle::standard, true, "Last"},
  }});
  const auto controls = collect(tree);
  ASSERT_TRUE(controls.has_value()) << controls.error();
  // Order follows position in the tree: the Row's 2 and 3 come between button 1 and the MenuBar's
  // 4, and 10 is last.
  const std::vector<ControlId> expected = {
      {1, ControlKind::labelled}, {2, ControlKind::field},     {3, ControlKind::labelled},
      {4, ControlKind::field},    {10, ControlKind::labelled},
  };
  EXPECT_EQ(*controls, expected);
}

// A column of `count` standard buttons with ids 1..count and labels of `label_size` 'x' bytes.
Column buttons(std::uint32_t count, std::size_t label_size) {
  Column column;
  for (std::uint32_t id = 1; id <= count; ++id) {
    column.children.push_back(
        Button{id, ButtonStyle::standard, false, std::string(label_size, 'x')});
  }
  return column;
}

TEST(CollectControlIds, EnforcesTheControlAndLabelLimits) {
  struct Case {
    const char* name;
    Column column;
    std::optional<std::string> failure;
  };
  // 256 labels of 4096 bytes total 1048576, exactly 1 MiB, and pass; one more byte on the last
  // label makes 1048577 and fails although no single label is near 1 MiB, so the limit is on the
  // sum.
  Case cases[] = {
      {"256 controls", buttons(256, 1), std::nullopt},
      {"257 controls", buttons(257, 1), "App view exceeds the 256-control limit."},
      {"labels of exactly 1 MiB", buttons(256, 4096), std::nullopt},
      {"labels one byte over 1 MiB",
       [] {
         Column column = buttons(256, 4096);
         column.children.back().as<Button>()->label += "y";
         return column;
       }(),
       "App control labels exceed 1 MiB."},
      {"field values do not count as labels",
       [] {
         Column column;
         // A 2 MiB field value, twice the label limit, still passes.
         column.children.push_back(Field{1, false, false, std::string(2 << 20, 'v'), ""});
         return column;
       }(),
       std::nullopt},
      {"count checked before the label of the 257th",
       [] {
         Column column = buttons(256, 1);
         // The 257th control's label alone is 1 MiB + 1 bytes, yet the count error is the one
         // reported.
         column.children.push_back(
             Checkbox{999, CheckState::off, false, std::string((1 << 20) + 1, 'z')});
         return column;
       }(),
       "App view exceeds the 256-control limit."},
  };
  for (Case& c : cases) {
    // cases is not const, so each column can be moved into view_of.
    const auto controls = collect(view_of(std::move(c.column)));
    if (c.failure) {
      ASSERT_FALSE(controls.has_value()) << c.name;
      EXPECT_EQ(controls.error(), *c.failure) << c.name;
    } else {
      EXPECT_TRUE(controls.has_value()) << c.name << ": " << controls.error();
    }
  }
}

}  // namespace
}  // namespace tovanel::runtime
