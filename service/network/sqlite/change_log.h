// The network's change log in its SQLite database: every write notes the
// scope it changed, in the writer's transaction, and every service reads
// the entries other services committed since it last looked.
//
// Entries carry the writing process's origin so that a reader skips its
// own. The log keeps the latest Network::kChangesKept entries; writers
// prune older ones, and a reader that finds a gap reports an entry of
// unknown scope in its place.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "service/network/network.h"
#include "service/store/database.h"
#include "store/id.h"

namespace tovanel::service {

class ChangeLog {
 public:
  // Reads from the log's current end: only what is committed later is news.
  // `db` outlives the log.
  [[nodiscard]] static Result<ChangeLog> open_at_end(Database& db);

  // Records, inside the open write transaction, that `key` in `scope`
  // changed.
  [[nodiscard]] Result<void> note(ChangeScope scope, std::string_view key);
  // Entries committed by others since the last call, oldest first.
  [[nodiscard]] Result<std::vector<NetworkChange>> foreign_changes();

 private:
  ChangeLog(Database& db, store::Id origin, std::int64_t seen)
      : db_(&db), origin_(origin), seen_(seen) {}

  Database* db_;
  store::Id origin_;
  std::int64_t seen_ = 0;
};

}  // namespace tovanel::service
