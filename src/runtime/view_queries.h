#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/view_node.h"

// Searches of a view tree used by the guest window and the shell. Each walks
// the Root's child, the children of Column, Row and List in order, and a
// MenuBar's single child; menus and other nodes are not searched.
namespace tovanel::runtime {

// The value of the first Field with id `control`, or nothing. The view
// points into `tree` and lives as long as the tree is unchanged.
[[nodiscard]] std::optional<std::string_view> field_value(const ViewNode& tree,
                                                          std::uint32_t control);

// True when the first Field with id `control` exists and is not disabled.
[[nodiscard]] bool field_enabled(const ViewNode& tree, std::uint32_t control);

// The id of the first Canvas depth first, or nothing when there is none.
[[nodiscard]] std::optional<std::uint32_t> canvas_id(const ViewNode& tree);

}  // namespace tovanel::runtime
