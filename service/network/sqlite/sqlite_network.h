// The network kept in one SQLite database in a directory that several
// service processes of one machine open at once. Commits that noted changes
// write the directory's wake file, which every other service watches with
// inotify (NetworkWatch).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "node/ipc/unique_fd.h"
#include "service/network/network.h"
#include "service/network/sqlite/change_log.h"
#include "service/network/sqlite/network_watch.h"
#include "service/store/database.h"

namespace tovanel::service {

class SqliteNetwork final : public Network {
 public:
  static constexpr std::string_view kDatabaseName = "network.sqlite3";
  // Written after every commit that noted a change; watched by the others.
  static constexpr std::string_view kWakeName = "network.wake";

  // Opens (creating the directory, mode 0700, and the files when missing)
  // the network in `directory` and brings its schema up to date.
  [[nodiscard]] static Result<std::unique_ptr<SqliteNetwork>> open(
      const std::filesystem::path& directory);

  ~SqliteNetwork() override;

  AccountStore& accounts() override { return *accounts_; }
  SharedSessionStore& sessions() override { return *sessions_; }
  SharedBuildStore& builds() override { return *builds_; }
  Result<std::unique_ptr<NetworkTransaction>> begin_write() override;
  Result<std::unique_ptr<NetworkTransaction>> try_begin_write() override;
  Result<std::vector<NetworkChange>> foreign_changes() override;
  int wake_fd() const override { return watch_->fd(); }
  bool drain_wakes() override { return watch_->drain(); }

  [[nodiscard]] Database& db() { return db_; }
  [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }
  [[nodiscard]] std::filesystem::path wake_path() const;

  // The change log, for writes of the caller's own (tests).
  [[nodiscard]] ChangeLog& change_log() { return *log_; }
  // Tells the other services that a commit noted changes. Never fails: a
  // lost wake delays another service's notice, it loses no data.
  void announce();

 private:
  SqliteNetwork(std::filesystem::path directory, Database db, node::ipc::UniqueFd wake);

  std::filesystem::path directory_;
  Database db_;
  node::ipc::UniqueFd wake_;
  std::optional<ChangeLog> log_;
  std::optional<NetworkWatch> watch_;
  std::unique_ptr<AccountStore> accounts_;
  std::unique_ptr<SharedSessionStore> sessions_;
  std::unique_ptr<SharedBuildStore> builds_;
};

}  // namespace tovanel::service
