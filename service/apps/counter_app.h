// The app every bundle other than the built-in example runs as: the bundle's
// display name as title, a line naming its build, a counter with "+1" and
// "Reset" buttons; each click is logged.
#pragma once

#include "service/apps/app.h"

namespace tovanel::service {

class CounterApp final : public App {
 public:
  static constexpr std::uint32_t kIncrement = 1;
  static constexpr std::uint32_t kReset = 2;

  [[nodiscard]] runtime::ViewNode render(std::string_view state,
                                         const AppInfo& info) const override;
  [[nodiscard]] Result<AppEffect> apply(std::string& state, const AppInput& input) const override;
};

}  // namespace tovanel::service
