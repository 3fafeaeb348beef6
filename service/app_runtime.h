// Chooses and runs the built-in app for a session: the "Shared TODO" example
// for the example's build, the counter app for every other bundle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service/app.h"
#include "service/counter_app.h"
#include "service/shared_todo_app.h"

namespace tovanel::service {

class AppRuntime {
 public:
  explicit AppRuntime(std::string example_build) : example_build_(std::move(example_build)) {}

  [[nodiscard]] const App& app_for(std::string_view build_id) const;

  // The encoded view (TNV2) of the app of `info.build_id` in `state`.
  [[nodiscard]] Result<std::vector<std::uint8_t>> view(std::string_view state,
                                                       const AppInfo& info) const;

  [[nodiscard]] const std::string& example_build() const { return example_build_; }

 private:
  std::string example_build_;
  SharedTodoApp todo_;
  CounterApp counter_;
};

}  // namespace tovanel::service
