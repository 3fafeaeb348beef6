// This profile as a device of the network: a random device Id and an X25519
// key pair, made on first start and kept in the profile's database. Another
// device seals the account key to the public half when it approves this one.
#pragma once

#include "service/account/account_crypto.h"
#include "service/database.h"
#include "store/id.h"

namespace tovanel::service {

struct DeviceIdentity {
  store::Id id;
  account_crypto::KeyPair keys;

  // Reads the profile's identity, making and storing one when it has none;
  // runs inside the caller's transaction. A stored key that does not parse
  // is "corrupt Halvenreach store".
  [[nodiscard]] static Result<DeviceIdentity> ensure(Database& db);
};

// Fixed-width lowercase hexadecimal, for keys kept in the profile.
[[nodiscard]] std::string hex(std::span<const std::uint8_t> bytes);
// Exactly 2 * out.size() lowercase hexadecimal digits, or false.
[[nodiscard]] bool unhex(std::string_view text, std::span<std::uint8_t> out);

}  // namespace tovanel::service
