#pragma once

#include <vector>

#include "runtime/view_node.h"

namespace tovanel::runtime {

enum class WalkStep : bool { stop, go_on };

// Visits `tree` and the nodes below it depth first, in child order: a Root's
// child, the children of Column, Row and List, and a MenuBar's single child
// (its menus are not nodes). `visit(const ViewNode&)` returns a WalkStep;
// stop ends the walk. Uses an explicit stack, so the depth of a hand-built
// tree cannot exhaust the call stack.
template <class Visit>
void walk_view(const ViewNode& tree, Visit&& visit) {
  std::vector<const ViewNode*> pending{&tree};
  auto push_children = [&pending](const std::vector<ViewNode>& children) {
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(&*it);
  };
  while (!pending.empty()) {
    const ViewNode& node = *pending.back();
    pending.pop_back();
    if (visit(node) == WalkStep::stop) return;
    if (const auto* root = node.as<Root>()) {
      if (const ViewNode* child = root->child.get()) pending.push_back(child);
    } else if (const auto* column = node.as<Column>()) {
      push_children(column->children);
    } else if (const auto* row = node.as<Row>()) {
      push_children(row->children);
    } else if (const auto* list = node.as<List>()) {
      push_children(list->children);
    } else if (const auto* bar = node.as<MenuBar>()) {
      if (const ViewNode* child = bar->child.get()) pending.push_back(child);
    }
  }
}

}  // namespace tovanel::runtime
