/*
 * Checks `normalize_selections`, which clamps offsets to the text and back to character starts. It
 * then sorts selections by start, merges those that overlap or touch, and reports where the
 * primary selection ended up. A merged group runs forwards unless its primary runs backwards or is
 * a caret at the group's start. A primary index past the list is limited to the last entry.
 */
#include "ui/text/normalize_selections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovanel::ui::text {
namespace {

struct Case {
  const char* name;
  std::vector<Selection> input;
  std::size_t primary;
  std::vector<Selection> expected;
  std::size_t expected_primary;
};

TEST(TextNormalizeSelections, MergesSortsAndKeepsThePrimary) {
  const std::string text = "0123456789";
  // In the chain case, {0,2}, {2,4} and {3,7} merge into {0,7}, so the primary {8,8} moves from
  // index 3 to 1.
  const Case cases[] = {
      {"empty list", {}, 3, {{0, 0}}, 0},
      {"carets at one offset merge", {{4, 4}, {4, 4}}, 1, {{4, 4}}, 0},
      {"touching ranges merge", {{0, 5}, {5, 9}}, 0, {{0, 9}}, 0},
      {"a gap keeps them apart", {{0, 5}, {6, 9}}, 1, {{0, 5}, {6, 9}}, 1},
      {"sorted by start, primary follows", {{6, 9}, {1, 2}}, 0, {{1, 2}, {6, 9}}, 1},
      {"lone backwards selection keeps its direction", {{5, 2}}, 0, {{5, 2}}, 0},
      {"merged group runs forwards", {{5, 2}, {4, 8}}, 1, {{2, 8}}, 0},
      {"merged group with a backwards primary runs backwards", {{5, 2}, {4, 8}}, 0, {{8, 2}}, 0},
      {"primary caret at the merged start counts as backwards", {{3, 3}, {3, 6}}, 0, {{6, 3}}, 0},
      {"contained selection merges", {{1, 9}, {3, 4}}, 1, {{1, 9}}, 0},
      {"primary index past the end is limited", {{1, 1}, {3, 3}}, 7, {{1, 1}, {3, 3}}, 1},
      {"offsets past the text are limited", {{2, 40}, {50, 50}}, 1, {{2, 10}}, 0},
      {"chain of overlaps collapses into one",
       {{0, 2}, {2, 4}, {3, 7}, {8, 8}},
       3,
       {{0, 7}, {8, 8}},
       1},
  };
  for (const Case& c : cases) {
    const NormalizedSelections out = normalize_selections(c.input, text, c.primary);
    EXPECT_EQ(out.selections, c.expected) << c.name;
    EXPECT_EQ(out.primary, c.expected_primary) << c.name;
  }
}

TEST(TextNormalizeSelections, OffsetsInsideCharactersMoveToTheirFirstByte) {
  const std::string text = "\u00e9\u6f22\U0001F44D";  // é at 0, 漢 at 2, 👍 at 5, length 9
  // é is [0,2), 漢 [2,5) and 👍 [5,9). So {1,4} floors to {0,2}, and both ends of {8,7} floor to 5,
  // leaving a caret.
  const NormalizedSelections out = normalize_selections({{1, 4}, {8, 7}}, text, 0);
  EXPECT_EQ(out.selections, (std::vector<Selection>{{0, 2}, {5, 5}}));
}

}  // namespace
}  // namespace tovanel::ui::text
