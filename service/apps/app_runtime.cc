#include "service/apps/app_runtime.h"

#include "runtime/view_writer.h"

namespace tovanel::service {

const App& AppRuntime::app_for(std::string_view build_id) const {
  if (build_id == example_build_) return todo_;
  if (build_id == sketch_build_) return sketch_;
  return counter_;
}

Result<std::vector<std::uint8_t>> AppRuntime::view(std::string_view state,
                                                   const AppInfo& info) const {
  auto bytes = runtime::ViewWriter::write(app_for(info.build_id).render(state, info));
  // Only texts from bundles and users reach the tree, and the apps bound
  // them; a refusal here is a fault in an app, reported rather than sending
  // a view clients would reject.
  if (!bytes) return fail("the app produced a view that cannot be encoded");
  return std::move(*bytes);
}

}  // namespace tovanel::service
