// The network: what every development service of this machine shares (the
// accounts, their devices and recovery data), kept in one SQLite database in
// the network directory that several service processes open at once.
//
// Writes happen inside a network transaction opened by the dispatcher for
// the operations that change the network (see Dispatcher); each such write
// notes which scope it changed in the change log, in the same transaction.
// After the commit, `announce` pokes the wake file so that every other
// service's NetworkWatch fires, reads the change log with `foreign_changes`,
// and wakes its own change waiters when a change concerns it.
//
// The connection belongs to the event loop's thread, like the profile's.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "node/ipc/unique_fd.h"
#include "service/database.h"
#include "service/network/account_store.h"
#include "store/id.h"

namespace tovanel::service {

// What a change log entry is about; `key` names the thing in that scope.
enum class ChangeScope : unsigned char {
  Account,  // key: the account's Id text
  Device,   // key: the device's Id text
};

struct ChangeScopeName {
  ChangeScope scope;
  std::string_view name;
};

inline constexpr std::array kChangeScopeNames = {
    ChangeScopeName{ChangeScope::Account, "account"},
    ChangeScopeName{ChangeScope::Device, "device"},
};

[[nodiscard]] std::string_view scope_name(ChangeScope scope);
[[nodiscard]] std::optional<ChangeScope> scope_from_name(std::string_view name);

struct NetworkChange {
  std::int64_t seq = 0;
  // None for an entry written by a newer service, or for entries that were
  // pruned before this service read them: either may concern anyone.
  std::optional<ChangeScope> scope;
  std::string key;
};

class Network {
 public:
  static constexpr std::string_view kDatabaseName = "network.sqlite3";
  // Written after every commit that noted a change; watched by the others.
  static constexpr std::string_view kWakeName = "network.wake";
  // Change log entries kept; older ones are pruned by writers.
  static constexpr std::int64_t kChangesKept = 10'000;

  // Opens (creating the directory, mode 0700, and the files when missing)
  // the network in `directory` and brings its schema up to date.
  [[nodiscard]] static Result<std::unique_ptr<Network>> open(const std::filesystem::path& directory);

  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;
  ~Network();

  [[nodiscard]] Database& db() { return db_; }
  [[nodiscard]] AccountStore& accounts() { return *accounts_; }
  [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }
  [[nodiscard]] std::filesystem::path wake_path() const;

  // Records, inside the open network transaction, that `key` in `scope`
  // changed.
  [[nodiscard]] Result<void> note(ChangeScope scope, std::string_view key);
  // Tells the other services that a commit noted changes. Never fails: a
  // lost wake delays another service's notice, it loses no data.
  void announce();
  // Entries committed by other services since the last call (or since
  // open), oldest first; this service's own entries are skipped.
  [[nodiscard]] Result<std::vector<NetworkChange>> foreign_changes();

 private:
  Network(std::filesystem::path directory, Database db, node::ipc::UniqueFd wake);

  std::filesystem::path directory_;
  Database db_;
  node::ipc::UniqueFd wake_;
  // Tells this process's own change log entries from the others'.
  store::Id origin_;
  std::int64_t seen_ = 0;
  std::unique_ptr<AccountStore> accounts_;
};

}  // namespace tovanel::service
