// Accounts, their devices, sign-in codes, recovery backups and device
// recovery requests, as the network keeps them.
//
// An abstract store so that the account operations do not depend on where
// the network lives: the development service keeps it in the shared SQLite
// file (SqliteAccountStore); a server-grade backend can take its place.
// Every method runs inside the caller's network transaction; the mutating
// ones also note the change for the other services (Network::note). The
// store checks nothing but its own integrity: the rules (who may do what,
// expiry, attempt limits) are the operations'.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/account/account_crypto.h"
#include "service/base/outcome.h"
#include "store/id.h"

namespace tovanel::service {

struct AccountRecord {
  store::Id id;
  std::string email;  // normalised: trimmed, lower-case
  std::optional<std::string> display_name;
  // The account's key-pair public half, once the first device made it.
  std::optional<PublicKey> public_key;
  std::int64_t created_at = 0;  // Unix seconds
};

struct SignInCode {
  std::string email;
  std::string code;
  std::int64_t expires_at = 0;
  std::int64_t attempts = 0;  // wrong codes entered so far
};

// The account's private key sealed under a key derived from the recovery
// secret (scrypt parameters kept beside it so that they can change later).
struct RecoveryBackup {
  std::int64_t kdf_log_n = 0;
  std::int64_t kdf_r = 0;
  std::int64_t kdf_p = 0;
  std::vector<std::uint8_t> salt;
  std::vector<std::uint8_t> nonce;
  std::vector<std::uint8_t> sealed;  // ciphertext and tag
  std::int64_t saved_at = 0;
};

enum class DeviceRecoveryState : unsigned char { Waiting, Approved, Recovering, Ready, Canceled };

struct DeviceRecoveryStateName {
  DeviceRecoveryState state;
  std::string_view name;
};

inline constexpr std::array kDeviceRecoveryStateNames = {
    DeviceRecoveryStateName{DeviceRecoveryState::Waiting, "waiting"},
    DeviceRecoveryStateName{DeviceRecoveryState::Approved, "approved"},
    DeviceRecoveryStateName{DeviceRecoveryState::Recovering, "recovering"},
    DeviceRecoveryStateName{DeviceRecoveryState::Ready, "ready"},
    DeviceRecoveryStateName{DeviceRecoveryState::Canceled, "canceled"},
};

[[nodiscard]] std::string_view state_name(DeviceRecoveryState state);
[[nodiscard]] std::optional<DeviceRecoveryState> state_from_name(std::string_view name);

// A device's request to receive the account key from an enrolled device.
struct DeviceRecovery {
  std::string code;  // "tnd1-…", the request's name
  store::Id account;
  store::Id device;
  std::string device_name;
  PublicKey device_key{};  // the requesting device's X25519 public key
  DeviceRecoveryState state = DeviceRecoveryState::Waiting;
  std::int64_t created_at = 0;
  std::int64_t expires_at = 0;
  // From approval on: the account key sealed to `device_key`.
  std::vector<std::uint8_t> sealed;
};

class AccountStore {
 public:
  virtual ~AccountStore() = default;

  [[nodiscard]] virtual Result<std::optional<AccountRecord>> account(const store::Id& id) = 0;
  [[nodiscard]] virtual Result<std::optional<AccountRecord>> account_by_email(
      std::string_view email) = 0;
  [[nodiscard]] virtual Result<void> create_account(const AccountRecord& account) = 0;
  [[nodiscard]] virtual Result<void> set_display_name(const store::Id& account,
                                                      std::string_view name) = 0;
  [[nodiscard]] virtual Result<void> set_public_key(const store::Id& account,
                                                    const PublicKey& key) = 0;

  // The account a device is signed in to, if any.
  [[nodiscard]] virtual Result<std::optional<store::Id>> device_account(
      const store::Id& device) = 0;
  // Signs the device in to the account (replacing an earlier sign-in).
  [[nodiscard]] virtual Result<void> enroll_device(const store::Id& device,
                                                   const store::Id& account,
                                                   const PublicKey& device_key,
                                                   std::int64_t now) = 0;

  [[nodiscard]] virtual Result<std::optional<SignInCode>> sign_in_code(const store::Id& device) = 0;
  // Replaces the device's pending code, if any.
  [[nodiscard]] virtual Result<void> put_sign_in_code(const store::Id& device,
                                                      const SignInCode& code) = 0;
  [[nodiscard]] virtual Result<void> set_sign_in_attempts(const store::Id& device,
                                                          std::int64_t attempts) = 0;
  [[nodiscard]] virtual Result<void> drop_sign_in_code(const store::Id& device) = 0;

  [[nodiscard]] virtual Result<std::optional<RecoveryBackup>> recovery_backup(
      const store::Id& account) = 0;
  // Replaces the account's backup, if any.
  [[nodiscard]] virtual Result<void> put_recovery_backup(const store::Id& account,
                                                         const RecoveryBackup& backup) = 0;

  [[nodiscard]] virtual Result<void> add_device_recovery(const DeviceRecovery& request) = 0;
  [[nodiscard]] virtual Result<std::optional<DeviceRecovery>> device_recovery(
      std::string_view code) = 0;
  // The device's most recent request, if it ever made one.
  [[nodiscard]] virtual Result<std::optional<DeviceRecovery>> latest_device_recovery(
      const store::Id& device) = 0;
  // Moves a request to `state`; `sealed` replaces the sealed key when given.
  [[nodiscard]] virtual Result<void> set_device_recovery_state(
      std::string_view code, DeviceRecoveryState state,
      const std::optional<std::vector<std::uint8_t>>& sealed,
      const std::optional<store::Id>& by) = 0;
};

}  // namespace tovanel::service
