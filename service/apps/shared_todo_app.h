// "Shared TODO", the built-in example: a task list shared by every client of
// the profile. A title, a text field for a new task, an "Add" button, one
// check box per task and a "Clear completed" button.
//
// Controls: the field is 1, "Add" 2, "Clear completed" 3; each task keeps the
// control number it got when it was added (from 16 up), so a click that
// raced with another client's change never toggles a different task.
#pragma once

#include "service/apps/app.h"

namespace tovanel::service {

class SharedTodoApp final : public App {
 public:
  static constexpr std::uint32_t kField = 1;
  static constexpr std::uint32_t kAdd = 2;
  static constexpr std::uint32_t kClear = 3;
  static constexpr std::uint32_t kFirstTask = 16;
  // Keeps every view within the 256-control limit clients enforce.
  static constexpr std::size_t kMaxTasks = 200;

  [[nodiscard]] runtime::ViewNode render(std::string_view state,
                                         const AppInfo& info) const override;
  [[nodiscard]] Result<AppEffect> apply(std::string& state, const AppInput& input) const override;
};

}  // namespace tovanel::service
