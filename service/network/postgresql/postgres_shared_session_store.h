// Shared sessions in the network's PostgreSQL database. Each mutation notes
// the session in the change log. Inside a write transaction the session's
// row is read with a row lock held to the commit: an input reads the state,
// runs the app and writes the new state while the other services' inputs to
// the same session wait for the row, so none of them is lost.
#pragma once

#include "service/network/shared_session_store.h"

namespace tovanel::service {

class PostgresNetwork;

class PostgresSharedSessionStore final : public SharedSessionStore {
 public:
  // `network` outlives the store (it owns it).
  explicit PostgresSharedSessionStore(PostgresNetwork& network) : network_(network) {}

  Result<std::optional<SharedSession>> session(std::string_view id) override;
  Result<void> add(const SharedSession& session, std::string_view state) override;
  Result<RecordUpdate> update(const SharedSession& session, std::int64_t from) override;
  Result<std::optional<std::string>> state(std::string_view id) override;
  Result<void> set_state(std::string_view id, std::string_view state) override;

 private:
  PostgresNetwork& network_;
};

}  // namespace tovanel::service
