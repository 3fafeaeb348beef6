// Sessions: creating them from a bundle, an exact build or a deployment,
// running the built-in app for them, their input, frames, logs and links,
// and the user's list of them.
#pragma once

#include "node/request.h"
#include "service/operations/built_in_sessions.h"
#include "service/operations/context.h"
#include "service/operations/step.h"

namespace tovanel::service {

inline constexpr std::size_t kMaxInputData = 64 * 1024;
inline constexpr std::int64_t kLogPage = 256;
inline constexpr std::int64_t kPresentedLogLines = 64;
// A log read that waits is answered with an empty page before clients give
// up on a reply (they wait 300 seconds).
inline constexpr std::chrono::seconds kLogWaitLimit{240};

class SessionOperations {
 public:
  [[nodiscard]] static Outcome create(Context& ctx, const node::CreateSession& op);
  [[nodiscard]] static Outcome create_from_build(Context& ctx, const node::CreateBuildSession& op);
  [[nodiscard]] static Outcome create_from_deployment(Context& ctx,
                                                      const node::CreateDeploymentSession& op);
  [[nodiscard]] static Outcome update(Context& ctx, const node::UpdateSession& op);
  [[nodiscard]] static Outcome start_run(Context& ctx, const node::StartRun& op);
  [[nodiscard]] static Outcome run(Context& ctx, const node::Run& op);
  // Installs a pending update of a deployment session unless it waits for
  // the user's review of its personal-volume access; the reply is the
  // session's presentation either way (its `update` tells which).
  [[nodiscard]] static Outcome check_updates(Context& ctx, const node::CheckUpdates& op);
  [[nodiscard]] static Outcome stop(Context& ctx, const node::Stop& op);
  [[nodiscard]] static Outcome frame(Context& ctx, const node::Frame& op);
  [[nodiscard]] static Outcome input(Context& ctx, const node::Input& op);
  [[nodiscard]] static Step logs(Context& ctx, const node::Logs& op);
  [[nodiscard]] static Outcome invitation(Context& ctx, const node::Invitation& op);
  [[nodiscard]] static Outcome forget(Context& ctx, const node::ForgetSession& op);
  [[nodiscard]] static Outcome order(Context& ctx, const node::OrderSessions& op);
  [[nodiscard]] static Outcome preview_invitation(Context& ctx, const node::PreviewInvitation& op);
  [[nodiscard]] static Outcome join(Context& ctx, const node::Join& op);
  [[nodiscard]] static Outcome start_join(Context& ctx, const node::StartJoin& op);
};

}  // namespace tovanel::service
