#include "service/network/sqlite/sqlite_network.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "service/base/service_log.h"
#include "service/network/sqlite/directory_build_store.h"
#include "service/network/sqlite/network_schema.h"
#include "service/network/sqlite/sqlite_account_store.h"
#include "service/network/sqlite/sqlite_shared_session_store.h"
#include "service/store/transaction.h"

namespace tovanel::service {

namespace {

// Several services write at once; a writer holds the lock for one request's
// statements, so a long wait means something is stuck.
constexpr std::chrono::milliseconds kBusyTimeout{10'000};

std::string system_text(int code) {
  return std::error_code(code, std::system_category()).message();
}

class SqliteNetworkTransaction final : public NetworkTransaction {
 public:
  SqliteNetworkTransaction(SqliteNetwork& network, Transaction tx)
      : network_(network), tx_(std::move(tx)), before_(network.db().total_changes()) {}

  bool wrote() const override { return network_.db().total_changes() != before_; }

  Result<void> commit() override {
    const bool wrote_any = wrote();
    if (auto r = tx_.commit(); !r) return r;
    if (wrote_any) network_.announce();
    return {};
  }

 private:
  SqliteNetwork& network_;
  Transaction tx_;
  std::int64_t before_;
};

}  // namespace

SqliteNetwork::SqliteNetwork(std::filesystem::path directory, Database db, node::ipc::UniqueFd wake)
    : directory_(std::move(directory)), db_(std::move(db)), wake_(std::move(wake)) {}

SqliteNetwork::~SqliteNetwork() = default;

std::filesystem::path SqliteNetwork::wake_path() const {
  return directory_ / std::string(kWakeName);
}

Result<std::unique_ptr<SqliteNetwork>> SqliteNetwork::open(const std::filesystem::path& directory) {
  // On a fresh account even the data directory above it may be missing;
  // a failure here shows in the mkdir below.
  if (directory.has_parent_path()) {
    std::error_code ignored;
    std::filesystem::create_directories(directory.parent_path(), ignored);
  }
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("cannot create the network directory " + directory.string() + ": " +
                system_text(errno));
  }
  auto db = Database::open(directory / std::string(kDatabaseName), kBusyTimeout);
  if (!db) return tl::unexpected(db.error());
  if (auto r = NetworkSchema::apply(*db); !r) return tl::unexpected(r.error());
  const auto wake_file = directory / std::string(kWakeName);
  node::ipc::UniqueFd wake(::open(wake_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  if (!wake.valid()) {
    return fail("cannot open " + wake_file.string() + ": " + system_text(errno));
  }
  std::unique_ptr<SqliteNetwork> network(
      new SqliteNetwork(directory, std::move(*db), std::move(wake)));
  // Watching before the change log's end is read: a commit in between is
  // then both heard and read, never neither.
  auto watch = NetworkWatch::open(wake_file);
  if (!watch) return tl::unexpected(watch.error());
  network->watch_.emplace(std::move(*watch));
  // Only what others commit from now on is news.
  auto log = ChangeLog::open_at_end(network->db_);
  if (!log) return tl::unexpected(log.error());
  network->log_.emplace(std::move(*log));
  network->accounts_ = std::make_unique<SqliteAccountStore>(network->db_, *network->log_);
  network->sessions_ = std::make_unique<SqliteSharedSessionStore>(network->db_, *network->log_);
  auto builds = BuildStore::open(directory);
  if (!builds) return tl::unexpected(builds.error());
  network->builds_ = std::make_unique<DirectorySharedBuildStore>(std::move(*builds));
  return network;
}

Result<std::unique_ptr<NetworkTransaction>> SqliteNetwork::begin_write() {
  auto tx = Transaction::begin(db_);
  if (!tx) return tl::unexpected(tx.error());
  return std::make_unique<SqliteNetworkTransaction>(*this, std::move(*tx));
}

Result<std::unique_ptr<NetworkTransaction>> SqliteNetwork::try_begin_write() {
  sqlite3_busy_timeout(db_.handle(), 0);
  auto tx = Transaction::begin(db_);
  const bool busy = !tx && (sqlite3_errcode(db_.handle()) & 0xff) == SQLITE_BUSY;
  sqlite3_busy_timeout(db_.handle(), static_cast<int>(kBusyTimeout.count()));
  if (busy) return std::unique_ptr<NetworkTransaction>();
  if (!tx) return tl::unexpected(tx.error());
  return std::make_unique<SqliteNetworkTransaction>(*this, std::move(*tx));
}

Result<std::vector<NetworkChange>> SqliteNetwork::foreign_changes() {
  return log_->foreign_changes();
}

void SqliteNetwork::announce() {
  // Any write to the file is a modification the watchers see; the content
  // is never read.
  static constexpr char kByte = 1;
  while (::pwrite(wake_.get(), &kByte, 1, 0) < 0) {
    if (errno == EINTR) continue;
    log_line("cannot wake the other services: " + system_text(errno));
    return;
  }
}

}  // namespace tovanel::service
