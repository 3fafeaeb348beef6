// The network: what every development service of a team shares (the
// accounts, their devices and recovery data, the shared sessions and their
// builds), and the seam between the operations and where that data lives.
//
// Writes happen inside a network transaction opened by the dispatcher for
// the operations that change the network (see Dispatcher); each such write
// notes which scope it changed in the change log, in the same transaction.
// After the commit the other services are woken: their wake descriptor
// turns readable, they read the change log with `foreign_changes`, and wake
// their own change waiters when a change concerns them.
//
// A network belongs to the event loop's thread, like the profile's store.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/network/account_store.h"
#include "service/network/shared_build_store.h"
#include "service/network/shared_session_store.h"

namespace tovanel::service {

// What a change log entry is about; `key` names the thing in that scope.
enum class ChangeScope : unsigned char {
  Account,  // key: the account's Id text
  Device,   // key: the device's Id text
  Session,  // key: the shared session's identifier
};

struct ChangeScopeName {
  ChangeScope scope;
  std::string_view name;
};

inline constexpr std::array kChangeScopeNames = {
    ChangeScopeName{ChangeScope::Account, "account"},
    ChangeScopeName{ChangeScope::Device, "device"},
    ChangeScopeName{ChangeScope::Session, "session"},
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

// One write transaction on the network, holding its write lock until it
// ends. Destroying it without a successful commit rolls it back.
class NetworkTransaction {
 public:
  virtual ~NetworkTransaction() = default;
  NetworkTransaction(const NetworkTransaction&) = delete;
  NetworkTransaction& operator=(const NetworkTransaction&) = delete;

  // True once the transaction has written anything.
  [[nodiscard]] virtual bool wrote() const = 0;
  // Makes the writes durable and, when they noted changes, wakes the other
  // services. A failed commit leaves nothing written.
  [[nodiscard]] virtual Result<void> commit() = 0;

 protected:
  NetworkTransaction() = default;
};

class Network {
 public:
  // Change log entries kept; older ones are pruned by writers.
  static constexpr std::int64_t kChangesKept = 10'000;

  virtual ~Network() = default;
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  [[nodiscard]] virtual AccountStore& accounts() = 0;
  [[nodiscard]] virtual SharedSessionStore& sessions() = 0;
  [[nodiscard]] virtual SharedBuildStore& builds() = 0;

  // Starts a write transaction; the stores' mutations belong to it until it
  // ends. Only one is open at a time.
  [[nodiscard]] virtual Result<std::unique_ptr<NetworkTransaction>> begin_write() = 0;
  // Like begin_write, but never waits for another service's write to end:
  // null (not a failure) while one is in progress.
  [[nodiscard]] virtual Result<std::unique_ptr<NetworkTransaction>> try_begin_write() = 0;

  // Entries committed by other services since the last call (or since
  // open), oldest first; this service's own entries are skipped.
  [[nodiscard]] virtual Result<std::vector<NetworkChange>> foreign_changes() = 0;

  // Non-blocking and close-on-exec, for the event loop's epoll set: turns
  // readable when another service may have committed a change. It only
  // says "look again"; the change log says what changed.
  [[nodiscard]] virtual int wake_fd() const = 0;
  // Consumes the pending wake-ups; true when at least one arrived.
  [[nodiscard]] virtual bool drain_wakes() = 0;

 protected:
  Network() = default;
};

}  // namespace tovanel::service
