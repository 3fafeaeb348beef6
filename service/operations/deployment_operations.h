// Deployments: a label bound to a root volume, the builds published to it,
// and whether it accepts new runs.
#pragma once

#include "node/request.h"
#include "service/operations/context.h"

namespace tovanel::service {

inline constexpr std::int64_t kDeploymentPage = 50;

struct DeploymentRow {
  store::Id id;
  store::Id root;
  std::string label;
  bool enabled = false;
  std::optional<std::string> build;  // the latest publication's build
  std::optional<std::string> notes;
};

class DeploymentOperations {
 public:
  [[nodiscard]] static Outcome create(Context& ctx, const node::CreateDeployment& op);
  // One page in creation order; `next` is the opaque cursor of the next
  // page, or null after the last.
  [[nodiscard]] static Outcome list(Context& ctx, const node::ListDeployments& op);
  [[nodiscard]] static Outcome set_enabled(Context& ctx, const node::SetDeploymentEnabled& op);
  // Only a disabled deployment can be deleted; sessions created from it keep
  // their build and root.
  [[nodiscard]] static Outcome remove(Context& ctx, const node::DeleteDeployment& op);
  // Validates and stores the bundle, then records the publication.
  [[nodiscard]] static Outcome publish(Context& ctx, const node::PublishDeployment& op);

  // "deployment not found" when there is none.
  [[nodiscard]] static Result<DeploymentRow> load(Context& ctx, const store::Id& id);
};

}  // namespace tovanel::service
