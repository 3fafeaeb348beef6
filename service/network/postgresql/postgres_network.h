// The network kept in a PostgreSQL database that services on several
// machines reach through libpq: accounts, devices, sign-in codes, recovery
// backups, device requests, shared sessions with their app state, the
// change log, and the shared builds' bytes.
//
// Wake-ups travel by LISTEN/NOTIFY on a connection of their own (see
// PostgresWake); a notification carries nothing but "look again", the
// change log stays the truth.
//
// Write transactions are serialised across all services, as the embedded
// store's are: each takes a transaction-level advisory lock first and holds
// it to its end. So change log entries become visible in the order of their
// numbers (a reader that has seen entry N never later finds a new entry
// below N), an app input's read-modify-write of its state never races
// another service's, and two writers can never deadlock on each other's
// rows. Rows read inside a write transaction are also read FOR UPDATE, so a
// read-modify-write stays lossless should a writer ever come without the
// lock. The heavy part of sharing a build runs on a connection of its own
// and takes no lock (PostgresBuildStore).
//
// A lost connection fails the request that needed it; the next request
// connects again. Owned by the event loop's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/network/network.h"
#include "service/network/postgresql/postgres_connection.h"
#include "service/network/postgresql/postgres_wake.h"
#include "store/id.h"

namespace tovanel::service {

class PostgresBuildStore;

class PostgresNetwork final : public Network {
 public:
  // The LISTEN/NOTIFY channel of the change log.
  static constexpr std::string_view kChannel = "tovanel_network";

  // True for a location that names a PostgreSQL database rather than a
  // directory: a postgresql:// or postgres:// URI.
  [[nodiscard]] static bool names_database(std::string_view location);

  // Connects, brings the schema up to date and starts listening.
  [[nodiscard]] static Result<std::unique_ptr<PostgresNetwork>> open(const std::string& uri);

  ~PostgresNetwork() override;

  AccountStore& accounts() override { return *accounts_; }
  SharedSessionStore& sessions() override { return *sessions_; }
  SharedBuildStore& builds() override;
  Result<std::unique_ptr<NetworkTransaction>> begin_write() override;
  Result<std::unique_ptr<NetworkTransaction>> try_begin_write() override;
  Result<std::vector<NetworkChange>> foreign_changes() override;
  int wake_fd() const override { return wake_->fd(); }
  bool drain_wakes() override { return wake_->drain(); }

  // For the stores: the connection, with the open write transaction if any.
  [[nodiscard]] PostgresConnection& db() { return *db_; }
  // A statement that changes rows, inside the open write transaction.
  [[nodiscard]] Result<void> write(std::string_view sql, const PostgresParams& params);
  // Records, inside the open write transaction, that `key` in `scope`
  // changed, and has the other services woken at its commit.
  [[nodiscard]] Result<void> note(ChangeScope scope, std::string_view key);
  // " FOR UPDATE" inside a write transaction, else nothing: what a store
  // reads there it may change next.
  [[nodiscard]] std::string_view lock_clause() const;

 private:
  class Transaction;

  PostgresNetwork(std::string uri, std::unique_ptr<PostgresConnection> db,
                  std::unique_ptr<PostgresWake> wake);

  std::string uri_;
  std::unique_ptr<PostgresConnection> db_;
  std::unique_ptr<PostgresWake> wake_;
  // Tells this process's own change log entries from the others'.
  store::Id origin_;
  std::int64_t seen_ = 0;
  // Of the open write transaction.
  bool wrote_ = false;
  bool noted_ = false;
  std::unique_ptr<AccountStore> accounts_;
  std::unique_ptr<SharedSessionStore> sessions_;
  std::unique_ptr<PostgresBuildStore> builds_;
};

}  // namespace tovanel::service
