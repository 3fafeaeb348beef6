#include "service/network/sqlite/change_log.h"

#include "service/base/random_ids.h"

namespace tovanel::service {

namespace {

// Changes read per query; a larger backlog is read in several.
constexpr std::int64_t kReadBatch = 512;

}  // namespace

Result<ChangeLog> ChangeLog::open_at_end(Database& db) {
  auto last = db.prepare("SELECT coalesce(max(seq), 0) FROM changes");
  if (!last) return tl::unexpected(last.error());
  auto row = last->step();
  if (!row) return tl::unexpected(row.error());
  return ChangeLog(db, random_id(), last->integer(0));
}

Result<void> ChangeLog::note(ChangeScope scope, std::string_view key) {
  auto st = db_->prepare("INSERT INTO changes(origin, scope, key) VALUES(?1, ?2, ?3)");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, origin_).bind(2, scope_name(scope)).bind(3, key);
  if (auto r = st->run(); !r) return r;
  auto prune = db_->prepare("DELETE FROM changes WHERE seq <= last_insert_rowid() - ?1");
  if (!prune) return tl::unexpected(prune.error());
  prune->bind(1, Network::kChangesKept);
  return prune->run();
}

Result<std::vector<NetworkChange>> ChangeLog::foreign_changes() {
  // The cursor moves only once every entry up to it was read and checked: a
  // read that fails midway leaves all of them unread for the next call.
  std::vector<NetworkChange> out;
  std::int64_t last = seen_;
  for (;;) {
    auto st = db_->prepare(
        "SELECT seq, origin, scope, key FROM changes WHERE seq > ?1 ORDER BY seq LIMIT ?2");
    if (!st) return tl::unexpected(st.error());
    st->bind(1, last).bind(2, kReadBatch);
    std::int64_t rows = 0;
    for (;; ++rows) {
      auto row = st->step();
      if (!row) return tl::unexpected(row.error());
      if (*row == Row::Done) break;
      const std::int64_t seq = st->integer(0);
      // The schema checks the origin's size; another size is damage.
      if (seq <= last || st->blob(1).size() != store::Id::Bytes{}.size()) {
        return fail("corrupt network database: change log");
      }
      // Entries between the last one read and this one were pruned unread:
      // they may have concerned this service.
      if (seq != last + 1 && last != 0) out.push_back({seq, std::nullopt, {}});
      last = seq;
      if (st->id(1) == origin_) continue;
      out.push_back({seq, scope_from_name(st->text(2)), std::string(st->text(3))});
    }
    if (rows < kReadBatch) break;
  }
  seen_ = last;
  return out;
}

}  // namespace tovanel::service
