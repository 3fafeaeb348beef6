/*
 * Walks a view tree depth-first and lists each Field, Button and Checkbox with its id and kind.
 * While walking it enforces the control count limit and a running total of button and check box
 * label bytes. The `add` lambda records the first failure's text in `failure` and stops the walk;
 * once `walk_view` returns, `collect` turns any recorded failure into the error result.
 */
#include "runtime/control_ids.h"

#include <limits>
#include <optional>

#include "runtime/view_walk.h"

namespace tovanel::runtime::control_ids {

tl::expected<std::vector<ControlId>, std::string> collect(const ViewNode& tree) {
  std::vector<ControlId> controls;
  std::uint64_t label_bytes = 0;
  std::optional<std::string_view> failure;

  auto add = [&](std::uint32_t id, ControlKind kind, const std::string* label) {
    // The check comes before the push, so a view with exactly 256 controls passes and the 257th
    // control stops the walk.
    if (controls.size() >= kMaxControls) {
      failure = kTooManyControls;
      return WalkStep::stop;
    }
    if (label != nullptr) {
      // The sum is checked against the headroom left below the u64 maximum before it is formed, so
      // `label_bytes` can never wrap.
      if (label->size() > std::numeric_limits<std::uint64_t>::max() - label_bytes) {
        failure = kLabelsOverflow;
        return WalkStep::stop;
      }
      label_bytes += label->size();
      // The limit is inclusive: labels totalling exactly 1048576 bytes pass, and one more byte
      // fails.
      if (label_bytes > kMaxLabelBytes) {
        failure = kLabelsTooLarge;
        return WalkStep::stop;
      }
    }
    controls.push_back(ControlId{id, kind});
    return WalkStep::go_on;
  };

  walk_view(tree, [&](const ViewNode& node) {
    // Fields pass no label, so only button and check box labels count toward the byte limit.
    if (const auto* field = node.as<Field>()) return add(field->id, ControlKind::field, nullptr);
    if (const auto* button = node.as<Button>())
      return add(button->id, ControlKind::labelled, &button->label);
    if (const auto* checkbox = node.as<Checkbox>()) {
      return add(checkbox->id, ControlKind::labelled, &checkbox->label);
    }
    return WalkStep::go_on;
  });
  if (failure) return tl::unexpected(std::string(*failure));
  return controls;
}

}  // namespace tovanel::runtime::control_ids
