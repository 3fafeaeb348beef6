#pragma once

#include <cstdint>
#include <span>
#include <tl/expected.hpp>
#include <vector>

#include "runtime/decode_error.h"
#include "runtime/menu_entry.h"
#include "runtime/payload_reader.h"
#include "runtime/record_counter.h"
#include "runtime/view_node.h"

namespace tovanel::runtime {

// Decodes an app view ("TNV2" and its records) into a ViewNode holding a
// Root, or rejects it. The bytes come from app code and are untrusted: every
// count, length and nesting level is bounded, and the first violation
// rejects the whole view; nothing is repaired or skipped. The returned tree
// owns copies of all strings and does not refer to `bytes`. Its identifiers
// have passed validate_view_ids. Memory use is linear in the input size.
[[nodiscard]] tl::expected<ViewNode, DecodeError> decode_view(std::span<const std::uint8_t> bytes);

// Decodes `count` menu entries at `depth` (0 for the entries of a record)
// from `payload`, advancing it past them. Each entry takes a step of
// `counter`. Fails when the depth is above 7, when `count` exceeds the steps
// left, or on any malformed entry; the payload and counter are then in an
// unspecified state and the view must be rejected.
[[nodiscard]] tl::expected<std::vector<MenuEntry>, DecodeError> decode_menu_entries(
    PayloadReader& payload, std::uint32_t count, unsigned depth, RecordCounter& counter);

}  // namespace tovanel::runtime
