#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "ui/text/selection.h"

namespace tovanel::ui::text {

// A selection list in canonical form: sorted by start, non-empty, with no two
// selections overlapping or touching, every offset a character boundary
// within the text, and `primary` a valid index.
struct NormalizedSelections {
  std::vector<Selection> selections;
  std::size_t primary = 0;

  friend bool operator==(const NormalizedSelections&, const NormalizedSelections&) = default;
};

// Brings any list of selections into canonical form:
// - an empty list becomes one caret at 0; the primary index is limited to the
//   last entry;
// - offsets are limited to the text and moved back to character boundaries;
// - selections that overlap or touch merge. A selection that merged with
//   nothing keeps its direction; a merged one runs forwards (start, end),
//   unless it holds the primary and the primary ran backwards (head before
//   anchor, or head at the merged start), then it runs (end, start);
// - the primary becomes the selection that holds the old primary.
[[nodiscard]] NormalizedSelections normalize_selections(std::vector<Selection> list,
                                                        std::string_view text, std::size_t primary);

}  // namespace tovanel::ui::text
