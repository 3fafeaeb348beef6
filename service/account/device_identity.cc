#include "service/account/device_identity.h"

#include "service/profile_meta.h"
#include "service/random_ids.h"

namespace tovanel::service {

namespace {

constexpr std::string_view kDeviceKey = "device";
constexpr std::string_view kDevicePrivateKey = "device_private_key";

}  // namespace

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

bool unhex(std::string_view text, std::span<std::uint8_t> out) {
  if (text.size() != out.size() * 2) return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = digit(text[2 * i]);
    const int lo = digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return true;
}

Result<DeviceIdentity> DeviceIdentity::ensure(Database& db) {
  auto id_text = profile_meta::get(db, kDeviceKey);
  if (!id_text) return tl::unexpected(id_text.error());
  auto key_text = profile_meta::get(db, kDevicePrivateKey);
  if (!key_text) return tl::unexpected(key_text.error());
  if (*id_text && *key_text) {
    DeviceIdentity device;
    auto id = store::Id::parse(**id_text);
    if (!id || !unhex(**key_text, device.keys.private_key)) return fail("corrupt Halvenreach store");
    device.id = *id;
    auto pub = account_crypto::public_key(device.keys.private_key);
    if (!pub) return tl::unexpected(pub.error());
    device.keys.public_key = *pub;
    return device;
  }
  DeviceIdentity device{random_id(), account_crypto::generate_key_pair()};
  if (auto r = profile_meta::put(db, kDeviceKey, device.id.to_string()); !r) return tl::unexpected(r.error());
  if (auto r = profile_meta::put(db, kDevicePrivateKey, hex(device.keys.private_key)); !r) {
    return tl::unexpected(r.error());
  }
  return device;
}

}  // namespace tovanel::service
