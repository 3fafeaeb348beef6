#include "runtime/view_ids.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "runtime/view_walk.h"

namespace tovanel::runtime {

namespace {

// Appends the ids of every Item in `menu`, however deeply nested, without
// recursion.
void collect_menu_ids(const std::vector<MenuEntry>& menu, std::vector<std::uint32_t>& ids) {
  std::vector<const std::vector<MenuEntry>*> pending{&menu};
  while (!pending.empty()) {
    const auto& entries = *pending.back();
    pending.pop_back();
    for (const MenuEntry& entry : entries) {
      if (const auto* item = std::get_if<MenuEntry::Item>(&entry.value)) {
        ids.push_back(item->id);
      } else if (const auto* submenu = std::get_if<MenuEntry::Submenu>(&entry.value)) {
        pending.push_back(&submenu->children);
      }
    }
  }
}

}  // namespace

tl::expected<void, DecodeError> validate_view_ids(const ViewNode& tree) {
  // Only whether an id repeats matters, not where, so the ids are gathered
  // and sorted once instead of being kept in a set node by node.
  std::vector<std::uint32_t> ids;
  walk_view(tree, [&ids](const ViewNode& node) {
    std::visit(
        [&ids](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, MenuBar>) {
            collect_menu_ids(value.menus, ids);
          } else if constexpr (std::is_same_v<T, MenuButton>) {
            ids.push_back(value.id);
            collect_menu_ids(value.menu, ids);
          } else if constexpr (std::is_same_v<T, Canvas> || std::is_same_v<T, Field> ||
                               std::is_same_v<T, AutocompleteField> || std::is_same_v<T, Button> ||
                               std::is_same_v<T, Checkbox> || std::is_same_v<T, FlagControl> ||
                               std::is_same_v<T, ListItem>) {
            ids.push_back(value.id);
          }
        },
        node.value);
    return WalkStep::go_on;
  });
  if (std::find(ids.begin(), ids.end(), 0u) != ids.end())
    return tl::unexpected(DecodeError::bad_id);
  std::sort(ids.begin(), ids.end());
  if (std::adjacent_find(ids.begin(), ids.end()) != ids.end())
    return tl::unexpected(DecodeError::duplicate_id);
  return {};
}

}  // namespace tovanel::runtime
