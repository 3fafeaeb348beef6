#include "store/id.h"

#include <cstring>

namespace tovanel::store {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

// The value of a lowercase hexadecimal digit, or -1. Upper-case digits are
// refused rather than folded so that every Id has exactly one text form.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

Error invalid_id() {
  return Error::invalid_input(StaticText(kInvalidIdMessage));
}

}  // namespace

tl::expected<Id, Error> Id::parse(std::string_view text) {
  if (text.size() != kTextSize) return tl::unexpected(invalid_id());
  Bytes bytes{};
  for (std::size_t i = 0; i < kSize; ++i) {
    const int high = hex_value(text[2 * i]);
    const int low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return tl::unexpected(invalid_id());
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return from_bytes(bytes);
}

std::string Id::to_string() const {
  std::string out(kTextSize, '0');
  for (std::size_t i = 0; i < kSize; ++i) {
    out[2 * i] = kDigits[bytes_[i] >> 4];
    out[2 * i + 1] = kDigits[bytes_[i] & 0xf];
  }
  return out;
}

}  // namespace tovanel::store

std::size_t std::hash<tovanel::store::Id>::operator()(const tovanel::store::Id& id) const noexcept {
  // Both halves count: nothing promises that Ids differ early.
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::memcpy(&high, id.bytes().data(), sizeof high);
  std::memcpy(&low, id.bytes().data() + sizeof high, sizeof low);
  return static_cast<std::size_t>(high ^ (low * 0x9E37'79B9'7F4A'7C15ull));
}

namespace tovanel::json {

void Codec<store::Id>::encode(Writer& w, const store::Id& id) {
  w.string(id.to_string());
}

Decoded<store::Id> Codec<store::Id>::decode(const Decoder& d, const Value& v) {
  if (!v.is_string()) return tl::unexpected(d.invalid_type(v, "a string"));
  auto id = store::Id::parse(v.string());
  if (!id) return tl::unexpected(d.custom(v, id.error().to_string()));
  return *id;
}

}  // namespace tovanel::json
