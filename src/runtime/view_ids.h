#pragma once

#include <tl/expected.hpp>

#include "runtime/decode_error.h"
#include "runtime/view_node.h"

namespace tovanel::runtime {

// Checks the identifiers of a whole tree: every Canvas, Field,
// AutocompleteField, Button, Checkbox, FlagControl, MenuButton and ListItem,
// and every menu Item (nested submenus included) carries an id that is not 0
// and that no other of them carries. Fails with bad_id for a 0 and
// duplicate_id for a repeat. Walks without recursion, so any tree is safe.
[[nodiscard]] tl::expected<void, DecodeError> validate_view_ids(const ViewNode& tree);

}  // namespace tovanel::runtime
