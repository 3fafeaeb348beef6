// The shared session store in the network's SQLite database. Each mutation
// notes the session's identifier under the session scope of the change log.
#pragma once

#include "service/network/shared_session_store.h"
#include "service/network/sqlite/change_log.h"

namespace tovanel::service {

class SqliteSharedSessionStore final : public SharedSessionStore {
 public:
  // `db` and `log` outlive the store.
  SqliteSharedSessionStore(Database& db, ChangeLog& log) : db_(db), log_(log) {}

  Result<std::optional<SharedSession>> session(std::string_view id) override;
  Result<void> add(const SharedSession& session, std::string_view state) override;
  Result<RecordUpdate> update(const SharedSession& session, std::int64_t from) override;
  Result<std::optional<std::string>> state(std::string_view id) override;
  Result<void> set_state(std::string_view id, std::string_view state) override;

 private:
  Database& db_;
  ChangeLog& log_;
};

}  // namespace tovanel::service
