// This profile as a device of the network: a random device Id and an X25519
// key pair, made on first start and kept in the profile's database. Another
// device seals the account key to the public half when it approves this one.
#pragma once

#include "service/account/account_crypto.h"
#include "service/store/database.h"
#include "store/id.h"

namespace tovanel::service {

struct DeviceIdentity {
  store::Id id;
  account_crypto::KeyPair keys;

  // Reads the profile's identity, making and storing one when it has none;
  // runs inside the caller's transaction. A stored key that does not parse
  // is kCorruptStore.
  [[nodiscard]] static Result<DeviceIdentity> ensure(Database& db);
};

}  // namespace tovanel::service
