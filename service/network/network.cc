#include "service/network/network.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "service/network/network_schema.h"
#include "service/network/sqlite_account_store.h"
#include "service/random_ids.h"
#include "service/service_log.h"

namespace tovanel::service {

namespace {

// Several services write at once; a writer holds the lock for one request's
// statements, so a long wait means something is stuck.
constexpr std::chrono::milliseconds kBusyTimeout{10'000};
// Changes read per query; a larger backlog is read in several.
constexpr std::int64_t kReadBatch = 512;

std::string system_text(int code) { return std::error_code(code, std::system_category()).message(); }

}  // namespace

std::string_view scope_name(ChangeScope scope) {
  for (const auto& n : kChangeScopeNames) {
    if (n.scope == scope) return n.name;
  }
  return {};
}

std::optional<ChangeScope> scope_from_name(std::string_view name) {
  for (const auto& n : kChangeScopeNames) {
    if (n.name == name) return n.scope;
  }
  return std::nullopt;
}

Network::Network(std::filesystem::path directory, Database db, node::ipc::UniqueFd wake)
    : directory_(std::move(directory)),
      db_(std::move(db)),
      wake_(std::move(wake)),
      origin_(random_id()),
      accounts_(std::make_unique<SqliteAccountStore>(*this)) {}

Network::~Network() = default;

std::filesystem::path Network::wake_path() const { return directory_ / std::string(kWakeName); }

Result<std::unique_ptr<Network>> Network::open(const std::filesystem::path& directory) {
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
  std::unique_ptr<Network> network(new Network(directory, std::move(*db), std::move(wake)));
  // Only what others commit from now on is news.
  auto last = network->db_.prepare("SELECT coalesce(max(seq), 0) FROM changes");
  if (!last) return tl::unexpected(last.error());
  auto row = last->step();
  if (!row) return tl::unexpected(row.error());
  network->seen_ = last->integer(0);
  return network;
}

Result<void> Network::note(ChangeScope scope, std::string_view key) {
  auto st = db_.prepare("INSERT INTO changes(origin, scope, key) VALUES(?1, ?2, ?3)");
  if (!st) return tl::unexpected(st.error());
  st->bind(1, origin_).bind(2, scope_name(scope)).bind(3, key);
  if (auto r = st->run(); !r) return r;
  auto prune = db_.prepare("DELETE FROM changes WHERE seq <= last_insert_rowid() - ?1");
  if (!prune) return tl::unexpected(prune.error());
  prune->bind(1, kChangesKept);
  return prune->run();
}

void Network::announce() {
  // Any write to the file is a modification the watchers see; the content
  // is never read.
  static constexpr char kByte = 1;
  while (::pwrite(wake_.get(), &kByte, 1, 0) < 0) {
    if (errno == EINTR) continue;
    log_line("cannot wake the other services: " + system_text(errno));
    return;
  }
}

Result<std::vector<NetworkChange>> Network::foreign_changes() {
  std::vector<NetworkChange> out;
  for (;;) {
    auto st = db_.prepare(
        "SELECT seq, origin, scope, key FROM changes WHERE seq > ?1 ORDER BY seq LIMIT ?2");
    if (!st) return tl::unexpected(st.error());
    st->bind(1, seen_).bind(2, kReadBatch);
    std::int64_t rows = 0;
    for (;; ++rows) {
      auto row = st->step();
      if (!row) return tl::unexpected(row.error());
      if (*row == Row::Done) break;
      const std::int64_t seq = st->integer(0);
      // Entries between the last one read and this one were pruned unread:
      // they may have concerned this service.
      if (seq != seen_ + 1 && seen_ != 0) out.push_back({seq, std::nullopt, {}});
      seen_ = seq;
      if (st->id(1) == origin_) continue;
      out.push_back({seq, scope_from_name(st->text(2)), std::string(st->text(3))});
    }
    if (rows < kReadBatch) return out;
  }
}

}  // namespace tovanel::service
