/*
 * Puts a selection list into canonical form in three passes: each selection is moved back to
 * character boundaries and tagged with whether it is the primary, the entries are sorted stably by
 * start and then end, and a sweep folds overlapping or touching entries into groups. A last pass
 * turns each group into one selection and sets the primary index to the position of the group that
 * holds the old primary.
 */
#include "ui/text/normalize_selections.h"

#include <algorithm>

#include "ui/text/utf8.h"

namespace tovanel::ui::text {
namespace {

struct Entry {
  Selection selection;
  bool is_primary;
};

struct Group {
  std::size_t start;
  std::size_t end;
  std::size_t count;
  bool has_primary;
  Selection primary;
  Selection last;
};

}  // namespace

NormalizedSelections normalize_selections(std::vector<Selection> list, std::string_view text,
                                          std::size_t primary) {
  if (list.empty()) return {{Selection::caret(0)}, 0};
  // With the index limited to the last entry, exactly one entry gets tagged as primary, even when
  // the caller passed an index past the end.
  primary = std::min(primary, list.size() - 1);

  std::vector<Entry> entries;
  entries.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    entries.push_back(
        {{floor_char_boundary(text, list[i].anchor), floor_char_boundary(text, list[i].head)},
         i == primary});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    const Selection& x = a.selection;
    const Selection& y = b.selection;
    return x.start() != y.start() ? x.start() < y.start() : x.end() < y.end();
  });

  std::vector<Group> groups;
  groups.reserve(entries.size());
  for (const Entry& entry : entries) {
    const Selection& s = entry.selection;
    if (groups.empty() || s.start() > groups.back().end) {
      groups.push_back({s.start(), s.end(), 1, entry.is_primary, s, s});
      continue;
    }
    // Touching selections (start == end) merge too, so two carets at one
    // offset become one and adjacent ranges never sit side by side.
    Group& g = groups.back();
    g.start = std::min(g.start, s.start());
    g.end = std::max(g.end, s.end());
    ++g.count;
    g.last = s;
    if (entry.is_primary) {
      g.has_primary = true;
      g.primary = s;
    }
  }

  NormalizedSelections out;
  out.selections.reserve(groups.size());
  bool found = false;
  for (const Group& g : groups) {
    if (g.has_primary && !found) {
      out.primary = out.selections.size();
      found = true;
    }
    if (g.count == 1) {
      out.selections.push_back(g.last);
    } else if (g.has_primary && (g.primary.is_backward() || g.primary.head == g.start)) {
      // Example: the primary (5, 2) merges with (4, 8) into the group 2..8; the primary runs
      // backwards, so the result is (8, 2), with its head at 2.
      out.selections.push_back({g.end, g.start});
    } else {
      out.selections.push_back({g.start, g.end});
    }
  }
  return out;
}

}  // namespace tovanel::ui::text
