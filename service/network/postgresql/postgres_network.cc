#include "service/network/postgresql/postgres_network.h"

#include <algorithm>

#include "service/base/random_ids.h"
#include "service/network/postgresql/postgres_account_store.h"
#include "service/network/postgresql/postgres_build_store.h"
#include "service/network/postgresql/postgres_schema.h"
#include "service/network/postgresql/postgres_shared_session_store.h"

namespace tovanel::service {

namespace {

// Changes read per query; a larger backlog is read in several.
constexpr std::int64_t kReadBatch = 512;
// A batch's rows are bounded by the table's checks (16 + 32 + 256 bytes
// and the number); this leaves room for the row overhead.
constexpr std::size_t kReadBatchBytes = kReadBatch * 512;

}  // namespace

class PostgresNetwork::Transaction final : public NetworkTransaction {
 public:
  explicit Transaction(PostgresNetwork& network) : network_(network) {}
  ~Transaction() override {
    if (!done_) network_.db_->rollback();
  }

  [[nodiscard]] bool wrote() const override { return network_.wrote_; }
  [[nodiscard]] Result<void> commit() override {
    done_ = true;
    // The notification queued by note() goes out with the commit, and only
    // if it succeeds.
    return network_.db_->commit();
  }

 private:
  PostgresNetwork& network_;
  bool done_ = false;
};

bool PostgresNetwork::names_database(std::string_view location) {
  return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

PostgresNetwork::PostgresNetwork(std::string uri, std::unique_ptr<PostgresConnection> db,
                                 std::unique_ptr<PostgresWake> wake)
    : uri_(std::move(uri)),
      db_(std::move(db)),
      wake_(std::move(wake)),
      origin_(random_id()),
      accounts_(std::make_unique<PostgresAccountStore>(*this)),
      sessions_(std::make_unique<PostgresSharedSessionStore>(*this)),
      builds_(std::make_unique<PostgresBuildStore>(uri_)) {}

PostgresNetwork::~PostgresNetwork() = default;

SharedBuildStore& PostgresNetwork::builds() {
  return *builds_;
}

Result<std::unique_ptr<PostgresNetwork>> PostgresNetwork::open(const std::string& uri) {
  auto db = PostgresConnection::open(uri);
  if (!db) return tl::unexpected(db.error());
  if (auto r = PostgresSchema::apply(**db); !r) return tl::unexpected(r.error());
  // Listening before the change log's end is read: a commit in between is
  // then both heard and read, never neither.
  auto wake = PostgresWake::open(uri, kChannel);
  if (!wake) return tl::unexpected(wake.error());
  std::unique_ptr<PostgresNetwork> network(
      new PostgresNetwork(uri, std::move(*db), std::move(*wake)));
  // Only what others commit from now on is news.
  auto last = network->db_->query("SELECT coalesce(max(seq), 0) FROM changes", {}, 1, 64);
  if (!last) return tl::unexpected(last.error());
  auto seq = last->integer(0, 0);
  if (!seq) return fail("corrupt network database: change log");
  network->seen_ = *seq;
  return network;
}

Result<std::unique_ptr<NetworkTransaction>> PostgresNetwork::begin_write() {
  if (db_->in_transaction()) return fail("network database: a write transaction is open already");
  // The write lock is held to the commit or rollback (see the header).
  if (auto r = db_->begin(PostgresSchema::kWriteLock); !r) return tl::unexpected(r.error());
  wrote_ = false;
  noted_ = false;
  return std::unique_ptr<NetworkTransaction>(new Transaction(*this));
}

Result<std::unique_ptr<NetworkTransaction>> PostgresNetwork::try_begin_write() {
  if (db_->in_transaction()) return fail("network database: a write transaction is open already");
  auto held = db_->try_begin(PostgresSchema::kWriteLock);
  if (!held) return tl::unexpected(held.error());
  if (!*held) return std::unique_ptr<NetworkTransaction>();
  wrote_ = false;
  noted_ = false;
  return std::unique_ptr<NetworkTransaction>(new Transaction(*this));
}

std::string_view PostgresNetwork::lock_clause() const {
  return db_->in_transaction() ? " FOR UPDATE" : "";
}

Result<void> PostgresNetwork::write(std::string_view sql, const PostgresParams& params) {
  if (!db_->in_transaction()) return fail("network database: a write outside a transaction");
  if (auto r = db_->exec(sql, params); !r) return r;
  wrote_ = true;
  return {};
}

Result<void> PostgresNetwork::note(ChangeScope scope, std::string_view key) {
  if (!db_->in_transaction()) return fail("network database: a write outside a transaction");
  if (!noted_) {
    // Delivered at the commit, and only if it succeeds.
    if (auto r = db_->exec("SELECT pg_notify($1, '')", PostgresParams().text(kChannel)); !r) {
      return r;
    }
    noted_ = true;
  }
  auto inserted = db_->query(
      "INSERT INTO changes(seq, origin, scope, key) "
      "SELECT coalesce(max(seq), 0) + 1, $1, $2, $3 FROM changes RETURNING seq",
      PostgresParams().bytes(origin_.bytes()).text(scope_name(scope)).text(key), 1, 64);
  if (!inserted) return tl::unexpected(inserted.error());
  wrote_ = true;
  auto seq = inserted->integer(0, 0);
  if (!seq) return fail("corrupt network database: change log");
  return db_->exec("DELETE FROM changes WHERE seq <= $1",
                   PostgresParams().integer(*seq - kChangesKept));
}

Result<std::vector<NetworkChange>> PostgresNetwork::foreign_changes() {
  // The cursor moves only once every entry up to it was read and checked: a
  // read that fails midway (a later batch, a lost connection) leaves all of
  // them unread for the next call.
  std::vector<NetworkChange> out;
  std::int64_t last = seen_;
  for (;;) {
    auto rows = db_->query(
        "SELECT seq, origin, scope, key FROM changes WHERE seq > $1 ORDER BY seq LIMIT $2",
        PostgresParams().integer(last).integer(kReadBatch), static_cast<int>(kReadBatch),
        kReadBatchBytes);
    if (!rows) return tl::unexpected(rows.error());
    for (int row = 0; row < rows->size(); ++row) {
      auto seq = rows->integer(row, 0);
      if (!seq || *seq <= last) return fail("corrupt network database: change log");
      // Entries between the last one read and this one were pruned unread:
      // they may have concerned this service.
      if (*seq != last + 1 && last != 0) out.push_back({*seq, std::nullopt, {}});
      last = *seq;
      auto origin = rows->bytes(row, 1);
      if (origin.size() != origin_.bytes().size()) {
        return fail("corrupt network database: change log");
      }
      if (std::equal(origin.begin(), origin.end(), origin_.bytes().begin(),
                     origin_.bytes().end())) {
        continue;
      }
      out.push_back({*seq, scope_from_name(rows->text(row, 2)), std::string(rows->text(row, 3))});
    }
    if (rows->size() < kReadBatch) break;
  }
  seen_ = last;
  return out;
}

}  // namespace tovanel::service
