// The account store in the network's PostgreSQL database. Each mutation
// notes the changed scope in the change log so that the other services hear
// of it: an account's rows under its account, a device recovery request
// under the requesting device (and its account). Rows read inside a write
// transaction are locked until it ends (the attempt count of a sign-in code,
// a request's state), so two services never both act on one old value.
#pragma once

#include "service/network/account_store.h"

namespace tovanel::service {

class PostgresNetwork;

class PostgresAccountStore final : public AccountStore {
 public:
  // `network` outlives the store (it owns it).
  explicit PostgresAccountStore(PostgresNetwork& network) : network_(network) {}

  Result<std::optional<AccountRecord>> account(const store::Id& id) override;
  Result<std::optional<AccountRecord>> account_by_email(std::string_view email) override;
  Result<void> create_account(const AccountRecord& account) override;
  Result<void> set_display_name(const store::Id& account, std::string_view name) override;
  Result<void> set_public_key(const store::Id& account, const PublicKey& key) override;
  Result<std::optional<store::Id>> device_account(const store::Id& device) override;
  Result<void> enroll_device(const store::Id& device, const store::Id& account,
                             const PublicKey& device_key, std::int64_t now) override;
  Result<std::optional<SignInCode>> sign_in_code(const store::Id& device) override;
  Result<void> put_sign_in_code(const store::Id& device, const SignInCode& code) override;
  Result<void> set_sign_in_attempts(const store::Id& device, std::int64_t attempts) override;
  Result<void> drop_sign_in_code(const store::Id& device) override;
  Result<std::optional<RecoveryBackup>> recovery_backup(const store::Id& account) override;
  Result<void> put_recovery_backup(const store::Id& account, const RecoveryBackup& backup) override;
  Result<void> add_device_recovery(const DeviceRecovery& request) override;
  Result<std::optional<DeviceRecovery>> device_recovery(std::string_view code) override;
  Result<std::optional<DeviceRecovery>> latest_device_recovery(const store::Id& device) override;
  Result<void> set_device_recovery_state(std::string_view code, DeviceRecoveryState state,
                                         const std::optional<std::vector<std::uint8_t>>& sealed,
                                         const std::optional<store::Id>& by) override;

 private:
  PostgresNetwork& network_;
};

}  // namespace tovanel::service
