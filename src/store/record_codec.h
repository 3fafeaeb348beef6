// Helpers for the store records' JSON codecs (internal to the store library).
//
// A record is described once as a table of (key, member) pairs; encoding and
// decoding both follow that table, so the key order written and the key order
// accepted from the array form cannot drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "json/codec.h"

namespace tovanel::store::detail {

// One key of a record: its name, the member it holds and the codec that
// reads and writes the member (the member type's own Codec unless given).
template <class T, class M, class C = json::Codec<M>>
struct FieldSpec {
  using Member = M;
  using MemberCodec = C;
  std::string_view key;
  M T::*member;
};

template <class T, class M>
constexpr FieldSpec<T, M> field(std::string_view key, M T::*member) {
  return {key, member};
}

template <class C, class T, class M>
constexpr FieldSpec<T, M, C> field_with(std::string_view key, M T::*member) {
  return {key, member};
}

template <class T, class... F>
class RecordSpec {
 public:
  static constexpr std::size_t kSize = sizeof...(F);
  static_assert(kSize <= json::FieldValues::kMaxFields);

  constexpr RecordSpec(std::string_view name, json::UnknownFields unknown, F... fields)
      : name_(name), unknown_(unknown), keys_{fields.key...}, fields_{fields...} {}

  void encode(json::Writer& w, const T& record) const {
    w.begin_object();
    encode_fields(w, record, std::index_sequence_for<F...>{});
    w.end_object();
  }

  [[nodiscard]] json::Decoded<T> decode(const json::Decoder& d, const json::Value& v) const {
    const json::StructShape shape{name_, keys_, unknown_};
    auto fields = json::FieldValues::collect(d, v, shape);
    if (!fields) return tl::unexpected(std::move(fields.error()));
    T out{};
    // Wrong values are reported before missing keys, as a reader that walks
    // the object would find them first.
    std::optional<json::DecodeError> error;
    decode_present(d, *fields, out, error, std::index_sequence_for<F...>{});
    if (error) return tl::unexpected(std::move(*error));
    for (std::size_t i = 0; i < kSize; ++i) {
      auto present = fields->require(i);
      if (!present) return tl::unexpected(std::move(present.error()));
    }
    return out;
  }

 private:
  template <std::size_t... I>
  void encode_fields(json::Writer& w, const T& record, std::index_sequence<I...>) const {
    ((w.key(keys_[I]), std::tuple_element_t<I, std::tuple<F...>>::MemberCodec::encode(
                           w, record.*(std::get<I>(fields_).member))),
     ...);
  }

  template <std::size_t... I>
  void decode_present(const json::Decoder& d, const json::FieldValues& fields, T& out,
                      std::optional<json::DecodeError>& error, std::index_sequence<I...>) const {
    // Stops at the first failure: && short-circuits across the fold.
    (void)(decode_one<I>(d, fields, out, error) && ...);
  }

  template <std::size_t I>
  bool decode_one(const json::Decoder& d, const json::FieldValues& fields, T& out,
                  std::optional<json::DecodeError>& error) const {
    const json::Value* value = fields.get(I);
    if (value == nullptr) return true;
    using Spec = std::tuple_element_t<I, std::tuple<F...>>;
    auto got = Spec::MemberCodec::decode(d, *value);
    if (!got) {
      error = std::move(got.error());
      return false;
    }
    out.*(std::get<I>(fields_).member) = std::move(*got);
    return true;
  }

  std::string_view name_;
  json::UnknownFields unknown_;
  std::array<std::string_view, kSize> keys_;
  std::tuple<F...> fields_;
};

template <class T, class... F>
constexpr RecordSpec<T, F...> record(std::string_view name, json::UnknownFields unknown,
                                     F... fields) {
  return RecordSpec<T, F...>(name, unknown, fields...);
}

// Fixed-size byte strings: an array of exactly N integers 0..255.
template <std::size_t N>
struct ByteArrayCodec {
  static void encode(json::Writer& w, const std::array<std::uint8_t, N>& bytes) {
    w.begin_array();
    for (std::uint8_t b : bytes) w.u64(b);
    w.end_array();
  }
  static json::Decoded<std::array<std::uint8_t, N>> decode(const json::Decoder& d,
                                                           const json::Value& v) {
    return d.byte_array<N>(v);
  }
};

// Enumerations written as a bare JSON string, one name per enumerator in
// declaration order.
template <class E, std::size_t N>
struct StringEnum {
  std::string_view name;  // for "expected enum <name>"
  std::array<std::string_view, N> names;

  void encode(json::Writer& w, E v) const { w.string(names[static_cast<std::size_t>(v)]); }
  [[nodiscard]] json::Decoded<E> decode(const json::Decoder& d, const json::Value& v) const {
    auto index = json::string_variant(d, v, names, "enum " + std::string(name));
    if (!index) return tl::unexpected(std::move(index.error()));
    return static_cast<E>(*index);
  }
};

// Enumerations internally tagged by `kind`: returns the index of the
// variant named by the object's `kind` key. The variant's own keys are then
// read from the same object (where `kind` is just a key they ignore).
[[nodiscard]] json::Decoded<std::size_t> internal_tag(const json::Decoder& d, const json::Value& v,
                                                      std::string_view enum_name,
                                                      std::span<const std::string_view> variants);

// The one key of a struct variant of an internally tagged enumeration, read
// from the tagged object; `shape` names the variant and lists that key.
template <class T>
[[nodiscard]] json::Decoded<T> variant_field(const json::Decoder& d, const json::Value& object,
                                             const json::StructShape& shape) {
  auto fields = json::FieldValues::collect(d, object, shape);
  if (!fields) return tl::unexpected(std::move(fields.error()));
  auto value = fields->require(0);
  if (!value) return tl::unexpected(std::move(value.error()));
  return json::Codec<T>::decode(d, **value);
}

}  // namespace tovanel::store::detail
