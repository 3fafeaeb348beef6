// Records: structs whose JSON form is an object of named members, described
// once as a table of (name, member) pairs.
//
//   constexpr auto kGrant = json::record<Grant>(
//       "Grant", {.unknown = json::UnknownFields::Refuse},
//       json::member("subject", &Grant::subject),
//       json::member("permissions", &Grant::permissions));
//
// The table is the only place the names and their order are written: the
// encoder writes members in table order and the array form is read in table
// order, so the two cannot drift apart. Each member goes through its codec:
// Codec<T> of its type, or the codec the table names (`member_with`).
//
// Encoding writes every member in table order; an absent optional is written
// as null, never left out. It cannot fail.
//
// Decoding (see json::FieldValues for the collection rules) takes
// - an object, members by name: a repeated key is "duplicate field", a key
//   outside the table is ignored or "unknown field" as the record's rules
//   say, a member left out is "missing field" unless it is a std::optional
//   and the rules let optionals be omitted (it then reads as absent);
// - an array holding every member in table order, where the rules accept
//   the array form ("invalid length" when the count differs);
// anything else is "invalid type: ..., expected struct <name>".
//
// Of several faults, the one reported is the first of: a fault of the object
// itself (its type, length, a repeated or refused key); the first member in
// table order whose value does not decode; the first member in table order
// that is missing. Bad values come before missing members because a reader
// walking the text meets them before the closing brace, where a missing
// member is noticed (and where its error is positioned).
//
// A record whose members include byte strings (a codec with
// kReadsPackedBytes) lists them in packed_members(); its Codec may pass that
// on as its own `packed_members()` so that from_json() and
// parse_options_for() have the reader pack them (see ParseOptions).
//
// Also here, codecs for what records commonly hold: enumerations written as
// strings, internally tagged enumerations, and fixed-size byte arrays.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "json/codec.h"

namespace tovanel::json {

// Whether a record may be read from an array of its members in table order.
enum class ArrayForm : std::uint8_t { Accept, Refuse };

// What a std::optional member left out of an object means: absent, or
// "missing field" like any other member.
enum class OmittedOptional : std::uint8_t { Absent, Missing };

struct RecordRules {
  UnknownFields unknown = UnknownFields::Ignore;
  ArrayForm array = ArrayForm::Accept;
  OmittedOptional omitted_optional = OmittedOptional::Absent;
};

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// One member of record S: its wire name, where it lives in S, and the codec
// that reads and writes it (static encode/decode, as Codec<T>).
template <class S, class T, class C = Codec<T>>
struct Field {
  using Record = S;
  using Type = T;
  using MemberCodec = C;
  std::string_view name;
  T S::*member;
};

template <class S, class T>
[[nodiscard]] constexpr Field<S, T> member(std::string_view name, T S::*where) {
  return {name, where};
}

// A member read and written by codec C instead of Codec<T>.
template <class C, class S, class T>
[[nodiscard]] constexpr Field<S, T, C> member_with(std::string_view name, T S::*where) {
  return {name, where};
}

namespace detail {

// The parts of Record::decode that do not depend on the record's type, kept
// out of line so that each record adds only its members' decoding.

// FieldValues::collect, refusing arrays when the record has no array form.
[[nodiscard]] Decoded<FieldValues> collect_members(const Decoder& d, const Value& v,
                                                   const StructShape& shape, ArrayForm array);
// "missing field" for the first member in table order that `values` lacks
// and that may not be omitted.
[[nodiscard]] std::optional<DecodeError> first_missing(const FieldValues& values,
                                                       std::span<const bool> omissible);

}  // namespace detail

template <class F>
concept RecordField = requires {
  typename F::Record;
  typename F::Type;
  typename F::MemberCodec;
};

// The codec of record S: its name (for "expected struct <name>"), its rules
// and its member table. Usually a constant next to S's Codec.
template <class S, RecordField... F>
class Record {
 public:
  static constexpr std::size_t kSize = sizeof...(F);
  static_assert(kSize <= FieldValues::kMaxFields, "too many members for FieldValues");
  static_assert((std::is_same_v<typename F::Record, S> && ...), "a member of another record");

  constexpr Record(std::string_view name, RecordRules rules, std::tuple<F...> fields)
      : name_(name),
        rules_(rules),
        names_(names_of(fields, std::index_sequence_for<F...>{})),
        omissible_{(kIsOptional<typename F::Type> &&
                    rules.omitted_optional == OmittedOptional::Absent)...},
        fields_(fields) {
    std::size_t i = 0;
    ((kReadsPackedBytes<typename F::MemberCodec> ? void(packed_[packed_count_++] = names_[i])
                                                 : void(),
      ++i),
     ...);
    static_cast<void>(i);
  }

  [[nodiscard]] constexpr std::string_view name() const { return name_; }
  // The wire names, in table order.
  [[nodiscard]] constexpr const std::array<std::string_view, kSize>& names() const {
    return names_;
  }

  // The names of the members read by byte-string codecs, in table order.
  [[nodiscard]] constexpr std::span<const std::string_view> packed_members() const {
    return {packed_.data(), packed_count_};
  }

  // The record as one object.
  void encode(Writer& w, const S& record) const {
    w.begin_object();
    encode_members(w, record);
    w.end_object();
  }
  // Only the members, as keys and values of the object `w` is in (for
  // records that share their object with a tag).
  void encode_members(Writer& w, const S& record) const {
    encode_each(w, record, std::index_sequence_for<F...>{});
  }

  [[nodiscard]] Decoded<S> decode(const Decoder& d, const Value& v) const {
    const StructShape shape{name_, names_, rules_.unknown};
    auto values = detail::collect_members(d, v, shape, rules_.array);
    if (!values) return tl::unexpected(std::move(values.error()));
    S out{};
    std::optional<DecodeError> error;
    decode_given(d, *values, out, error, std::index_sequence_for<F...>{});
    if (!error) error = detail::first_missing(*values, omissible_);
    if (error) return tl::unexpected(std::move(*error));
    return out;
  }

 private:
  template <std::size_t... I>
  static constexpr std::array<std::string_view, kSize> names_of(const std::tuple<F...>& fields,
                                                                std::index_sequence<I...>) {
    return {std::get<I>(fields).name...};
  }

  template <std::size_t... I>
  void encode_each([[maybe_unused]] Writer& w, [[maybe_unused]] const S& record,
                   std::index_sequence<I...>) const {
    ((w.key(names_[I]), F::MemberCodec::encode(w, record.*(std::get<I>(fields_).member))), ...);
  }

  // Decodes the members the object holds, in table order, up to the first
  // failure; members it lacks are judged afterwards.
  template <std::size_t... I>
  void decode_given([[maybe_unused]] const Decoder& d, [[maybe_unused]] const FieldValues& values,
                    [[maybe_unused]] S& out, [[maybe_unused]] std::optional<DecodeError>& error,
                    std::index_sequence<I...>) const {
    static_cast<void>((decode_one<I>(d, values, out, error) && ...));
  }

  template <std::size_t I>
  bool decode_one(const Decoder& d, const FieldValues& values, S& out,
                  std::optional<DecodeError>& error) const {
    const Value* given = values.get(I);
    if (given == nullptr) return true;
    using Spec = std::tuple_element_t<I, std::tuple<F...>>;
    auto got = Spec::MemberCodec::decode(d, *given);
    if (!got) {
      error = std::move(got.error());
      return false;
    }
    out.*(std::get<I>(fields_).member) = std::move(*got);
    return true;
  }

  std::string_view name_;
  RecordRules rules_;
  std::array<std::string_view, kSize> names_;
  // Members that read as absent when left out.
  std::array<bool, kSize> omissible_;
  std::tuple<F...> fields_;
  std::array<std::string_view, kSize> packed_{};
  std::size_t packed_count_ = 0;
};

template <class S, RecordField... F>
[[nodiscard]] constexpr Record<S, F...> record(std::string_view name, RecordRules rules,
                                               F... fields) {
  return Record<S, F...>(name, rules, std::tuple<F...>(fields...));
}

// The same, from a table already gathered in a tuple (such as a struct's own
// `members()`).
template <class S, RecordField... F>
[[nodiscard]] constexpr Record<S, F...> record(std::string_view name, RecordRules rules,
                                               std::tuple<F...> fields) {
  return Record<S, F...>(name, rules, fields);
}

// Enumerations written as a bare JSON string, one name per enumerator in
// declaration order. Decoding: not a string is "invalid type: ..., expected
// enum <name>", another text "unknown variant".
template <class E, std::size_t N>
struct StringEnum {
  std::string_view name;
  std::array<std::string_view, N> names;

  void encode(Writer& w, E v) const { w.string(names[static_cast<std::size_t>(v)]); }
  [[nodiscard]] Decoded<E> decode(const Decoder& d, const Value& v) const {
    auto index = string_variant(d, v, names, "enum " + std::string(name));
    if (!index) return tl::unexpected(std::move(index.error()));
    return static_cast<E>(*index);
  }
};

// Enumerations internally tagged: an object whose member `tag` names the
// variant. Returns the variant's index in `variants`; its own members are
// then read from the same object, where the tag is just another key.
// Refusals, in this order: not an object ("invalid type: ..., expected
// internally tagged enum <enum_name>"); the tag repeated ("duplicate field",
// even when the first names no variant); the tag missing ("missing field");
// not a string ("invalid type: ..., expected variant identifier"); a name
// outside `variants` ("unknown variant", listing them all).
[[nodiscard]] Decoded<std::size_t> internal_tag(const Decoder& d, const Value& v,
                                                std::string_view enum_name, std::string_view tag,
                                                std::span<const std::string_view> variants);

// The one member of a struct variant of an internally tagged enumeration,
// read from the tagged object; `shape` names the variant and lists that key.
template <class T>
[[nodiscard]] Decoded<T> variant_field(const Decoder& d, const Value& object,
                                       const StructShape& shape) {
  auto fields = FieldValues::collect(d, object, shape);
  if (!fields) return tl::unexpected(std::move(fields.error()));
  auto value = fields->require(0);
  if (!value) return tl::unexpected(std::move(value.error()));
  return Codec<T>::decode(d, **value);
}

// Fixed-size byte strings: an array of exactly N integers 0..255.
template <std::size_t N>
struct ByteArrayCodec {
  static constexpr bool kReadsPackedBytes = true;
  static void encode(Writer& w, const std::array<std::uint8_t, N>& bytes) {
    w.begin_array();
    for (std::uint8_t b : bytes) w.u64(b);
    w.end_array();
  }
  static Decoded<std::array<std::uint8_t, N>> decode(const Decoder& d, const Value& v) {
    return d.byte_array<N>(v);
  }
};

}  // namespace tovanel::json
