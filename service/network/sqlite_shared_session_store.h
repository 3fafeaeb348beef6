// The shared session store in the network's SQLite database. Each mutation
// notes the session's identifier under the session scope of the change log.
#pragma once

#include "service/network/shared_session_store.h"

namespace tovanel::service {

class Network;

class SqliteSharedSessionStore final : public SharedSessionStore {
 public:
  // `network` outlives the store (it owns it).
  explicit SqliteSharedSessionStore(Network& network) : network_(network) {}

  Result<std::optional<SharedSession>> session(std::string_view id) override;
  Result<void> add(const SharedSession& session, std::string_view state) override;
  Result<void> update(const SharedSession& session) override;
  Result<std::optional<std::string>> state(std::string_view id) override;
  Result<void> set_state(std::string_view id, std::string_view state) override;

 private:
  Network& network_;
};

}  // namespace tovanel::service
