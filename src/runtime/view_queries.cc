/*
 * Answers lookups on a view tree by walking it with walk_view and stopping at the first match.
 * Both Field queries share one search that returns a pointer into the tree, so results stay valid
 * only while the tree is unchanged.
 */
#include "runtime/view_queries.h"

#include "runtime/view_walk.h"

namespace tovanel::runtime {

namespace {

const Field* find_field(const ViewNode& tree, std::uint32_t control) {
  const Field* found = nullptr;
  walk_view(tree, [&](const ViewNode& node) {
    const auto* field = node.as<Field>();
    // Non-Field nodes and Fields with other ids keep the walk going, so a repeated id yields the
    // earliest one.
    if (field == nullptr || field->id != control) return WalkStep::go_on;
    found = field;
    return WalkStep::stop;
  });
  return found;
}

}  // namespace

std::optional<std::string_view> field_value(const ViewNode& tree, std::uint32_t control) {
  const Field* field = find_field(tree, control);
  if (field == nullptr) return std::nullopt;
  return std::string_view(field->value);
}

bool field_enabled(const ViewNode& tree, std::uint32_t control) {
  const Field* field = find_field(tree, control);
  // A missing Field counts as not enabled.
  return field != nullptr && !field->disabled;
}

std::optional<std::uint32_t> canvas_id(const ViewNode& tree) {
  std::optional<std::uint32_t> found;
  walk_view(tree, [&](const ViewNode& node) {
    const auto* canvas = node.as<Canvas>();
    if (canvas == nullptr) return WalkStep::go_on;
    // The walk stops here, so any later Canvas is never reported.
    found = canvas->id;
    return WalkStep::stop;
  });
  return found;
}

}  // namespace tovanel::runtime
