// Chooses and runs the built-in app for a session: the "Shared TODO" example
// and the "Sketch Pad" for their own builds, the counter app for every other
// bundle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service/apps/app.h"
#include "service/apps/counter_app.h"
#include "service/apps/shared_todo_app.h"
#include "service/apps/sketch_pad_app.h"

namespace tovanel::service {

class AppRuntime {
 public:
  AppRuntime(std::string example_build, std::string sketch_build)
      : example_build_(std::move(example_build)), sketch_build_(std::move(sketch_build)) {}

  [[nodiscard]] const App& app_for(std::string_view build_id) const;

  // The encoded view (TNV2) of the app of `info.build_id` in `state`.
  [[nodiscard]] Result<std::vector<std::uint8_t>> view(std::string_view state,
                                                       const AppInfo& info) const;

  [[nodiscard]] const std::string& example_build() const { return example_build_; }
  [[nodiscard]] const std::string& sketch_build() const { return sketch_build_; }
  // The build of a built-in app other than the counter.
  [[nodiscard]] bool is_built_in(std::string_view build_id) const {
    return build_id == example_build_ || build_id == sketch_build_;
  }

 private:
  std::string example_build_;
  std::string sketch_build_;
  SharedTodoApp todo_;
  SketchPadApp sketch_;
  CounterApp counter_;
};

}  // namespace tovanel::service
