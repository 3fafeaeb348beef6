// Id: the 16-byte identifier of store things (volumes, objects, types,
// fields, accounts and principals).
//
// Its one text form is the 16 bytes in stored order as 32 lowercase
// hexadecimal digits; that form is used on the wire, in JSON, as map keys and
// on screen. Ids order by their bytes (first byte first, unsigned), which is
// also the order of their text forms. The 64-character build and session
// identifiers are not Ids: they stay plain text.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "json/codec.h"
#include "store/error.h"

namespace tovanel::store {

class Id {
 public:
  static constexpr std::size_t kSize = 16;
  static constexpr std::size_t kTextSize = 2 * kSize;
  using Bytes = std::array<std::uint8_t, kSize>;

  // All zero bytes.
  constexpr Id() = default;
  [[nodiscard]] static constexpr Id from_bytes(const Bytes& bytes) {
    Id id;
    id.bytes_ = bytes;
    return id;
  }

  // Accepts exactly the 32-character text form; anything else (another
  // length, upper-case digits, any other character) is `InvalidInput`
  // "ID must contain 32 lowercase hexadecimal characters".
  [[nodiscard]] static tl::expected<Id, Error> parse(std::string_view text);

  // The 32 lowercase hexadecimal characters.
  [[nodiscard]] std::string to_string() const;
  [[nodiscard]] constexpr const Bytes& bytes() const { return bytes_; }

  friend constexpr auto operator<=>(const Id&, const Id&) = default;
  friend constexpr bool operator==(const Id&, const Id&) = default;

 private:
  Bytes bytes_{};
};

// The message of every text that is not an Id.
inline constexpr std::string_view kInvalidIdMessage =
    "ID must contain 32 lowercase hexadecimal characters";

}  // namespace tovanel::store

template <>
struct std::hash<tovanel::store::Id> {
  [[nodiscard]] std::size_t operator()(const tovanel::store::Id& id) const noexcept;
};

namespace tovanel::json {

// A JSON string holding the text form. Other JSON types fail with the
// ordinary type error ("expected a string"); a string that is not an Id fails
// with the Id message.
template <>
struct Codec<store::Id> {
  static void encode(Writer& w, const store::Id& id);
  static Decoded<store::Id> decode(const Decoder& d, const Value& v);
};

// Maps keyed by Id: a JSON object whose keys are Id texts, written in
// ascending Id order (the map's own order). A key that is not an Id fails
// with the Id message; a repeated key is refused as a duplicate field rather
// than letting one entry silently replace the other.
template <class T>
struct Codec<std::map<store::Id, T>> {
  static void encode(Writer& w, const std::map<store::Id, T>& map) {
    w.begin_object();
    for (const auto& [id, value] : map) {
      w.key(id.to_string());
      Codec<T>::encode(w, value);
    }
    w.end_object();
  }
  static Decoded<std::map<store::Id, T>> decode(const Decoder& d, const Value& v) {
    if (!v.is_object()) return tl::unexpected(d.invalid_type(v, "a map"));
    std::map<store::Id, T> out;
    for (const Member& m : v.members()) {
      auto id = store::Id::parse(m.key());
      if (!id) return tl::unexpected(d.at(m.key_span.end, id.error().to_string()));
      if (out.contains(*id)) return tl::unexpected(d.duplicate_field(m));
      auto value = Codec<T>::decode(d, m.value);
      if (!value) return tl::unexpected(std::move(value.error()));
      out.emplace(*id, std::move(*value));
    }
    return out;
  }
};

}  // namespace tovanel::json
