/*
 * Loads this profile's device Id and private key from the profile metadata, or makes and stores a
 * new pair when they are absent. The public key is not stored: each load derives it again from the
 * private key.
 */
#include "service/account/device_identity.h"

#include "service/base/hex_text.h"
#include "service/base/random_ids.h"
#include "service/store/profile_meta.h"

namespace tovanel::service {

namespace {

constexpr std::string_view kDeviceKey = "device";
constexpr std::string_view kDevicePrivateKey = "device_private_key";

}  // namespace

Result<DeviceIdentity> DeviceIdentity::ensure(Database& db) {
  auto id_text = profile_meta::get(db, kDeviceKey);
  if (!id_text) return tl::unexpected(id_text.error());
  auto key_text = profile_meta::get(db, kDevicePrivateKey);
  if (!key_text) return tl::unexpected(key_text.error());
  // Both entries must be present for them to be reused. If either is missing, a new Id and key
  // pair are made and both entries are written over.
  if (*id_text && *key_text) {
    DeviceIdentity device;
    auto id = store::Id::parse(**id_text);
    if (!id || !unhex(**key_text, device.keys.private_key)) return fail(kCorruptStore);
    device.id = *id;
    auto pub = account_crypto::public_key(device.keys.private_key);
    if (!pub) return tl::unexpected(pub.error());
    device.keys.public_key = *pub;
    return device;
  }
  DeviceIdentity device{random_id(), account_crypto::generate_key_pair()};
  if (auto r = profile_meta::put(db, kDeviceKey, device.id.to_string()); !r)
    return tl::unexpected(r.error());
  if (auto r = profile_meta::put(db, kDevicePrivateKey, hex(device.keys.private_key)); !r) {
    return tl::unexpected(r.error());
  }
  return device;
}

}  // namespace tovanel::service
