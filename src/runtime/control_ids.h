#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "runtime/view_node.h"

// The controls a view asks the host to keep state for: its fields (text
// editors) and its labelled controls (buttons and check boxes).
namespace tovanel::runtime::control_ids {

enum class ControlKind : std::uint8_t { field, labelled };

struct ControlId {
  std::uint32_t id = 0;
  ControlKind kind = ControlKind::field;
  friend bool operator==(const ControlId&, const ControlId&) = default;
};

inline constexpr std::size_t kMaxControls = 256;
inline constexpr std::uint64_t kMaxLabelBytes = 1024 * 1024;

inline constexpr std::string_view kTooManyControls = "App view exceeds the 256-control limit.";
inline constexpr std::string_view kLabelsOverflow = "App control labels are too large.";
inline constexpr std::string_view kLabelsTooLarge = "App control labels exceed 1 MiB.";

// The view's Field, Button and Checkbox nodes in depth-first order (the same
// walk as the view queries), or the failure text to show the user: more than
// 256 controls, or labels of buttons and check boxes adding up to more than
// 1 MiB. The walk stops at the first failure.
[[nodiscard]] tl::expected<std::vector<ControlId>, std::string> collect(const ViewNode& tree);

}  // namespace tovanel::runtime::control_ids
