// The service's own state: the protocol check, the status record, change
// waits, and the network operations that have nothing to do locally.
#pragma once

#include "node/request.h"
#include "service/operations/context.h"
#include "service/operations/step.h"

namespace tovanel::service {

class StatusOperations {
 public:
  [[nodiscard]] static Outcome protocol(Context& ctx, const node::LocalProtocol& op);
  // Sessions (each its catalog record), volumes, and the account members
  // that stay empty in the development service.
  [[nodiscard]] static Outcome status(Context& ctx, const node::Status& op);
  // Answers at once unless `after` is the current token; then holds until
  // the next committed change.
  [[nodiscard]] static Step wait_changes(Context& ctx, const node::WaitChanges& op);
  [[nodiscard]] static Outcome sync(Context& ctx, const node::Sync& op);
  [[nodiscard]] static Outcome transfer_status(Context& ctx, const node::TransferStatus& op);
};

}  // namespace tovanel::service
