// Records described as tables of members.
//
// A record type lists its wire members once, in wire order, as
//   static constexpr auto members() {
//     return std::tuple{member("volume", &Usage::volume), ...};
//   }
// and `write_members` / `read_members` turn that table into its JSON
// encoding and decoding through json::Codec of each member's type. The table
// is the only place the member names and their order are written.
//
// Rules shared by everything built on it:
// - encoding writes every member, in table order; absent optionals are null;
// - decoding takes members by name (or, where the caller allows it, an array
//   holding them in table order); unknown keys are ignored, a repeated key is
//   "duplicate field", a missing member is "missing field" unless its type is
//   std::optional, in which case it is absent.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "json/codec.h"

namespace tovanel::node {

// One member of a record: its wire name and where it lives in the struct.
template <class S, class T>
struct Field {
  using Record = S;
  using Type = T;
  std::string_view name;
  T S::*member;
};

template <class S, class T>
[[nodiscard]] constexpr Field<S, T> member(std::string_view name, T S::*where) {
  return {name, where};
}

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class S>
inline constexpr std::size_t kMemberCount = std::tuple_size_v<decltype(S::members())>;

// The wire names of S's members, in table order.
template <class S>
inline constexpr auto kMemberNames = std::apply(
    [](auto... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; }, S::members());

// Writes S's members as keys and values of the object the writer is in.
template <class S>
void write_members(json::Writer& w, const S& s) {
  std::apply(
      [&](auto... f) {
        ((w.key(f.name), json::Codec<typename decltype(f)::Type>::encode(w, s.*f.member)), ...);
      },
      S::members());
}

// Decodes S from `v`. `shape_name` names S in "expected struct <name>"
// messages. Callers that must refuse the array form check the JSON type
// before calling.
template <class S>
[[nodiscard]] json::Decoded<S> read_members(const json::Decoder& d, const json::Value& v,
                                            std::string_view shape_name) {
  static_assert(kMemberCount<S> <= json::FieldValues::kMaxFields);
  static constexpr auto names = kMemberNames<S>;
  const json::StructShape shape{shape_name, names, json::UnknownFields::Ignore};
  auto slots = json::FieldValues::collect(d, v, shape);
  if (!slots) return tl::unexpected(std::move(slots.error()));

  S out{};
  std::optional<json::DecodeError> failure;
  // Members are read in table order so that, of several missing or invalid
  // members, the first in the table is the one reported.
  auto read_one = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
    const auto f = std::get<I>(S::members());
    using T = typename decltype(f)::Type;
    const json::Value* given = slots->get(I);
    if (given == nullptr) {
      if constexpr (kIsOptional<T>) {
        return true;  // an omitted optional is absent
      } else {
        failure = slots->require(I).error();
        return false;
      }
    }
    auto got = json::Codec<T>::decode(d, *given);
    if (!got) {
      failure = std::move(got.error());
      return false;
    }
    out.*f.member = std::move(*got);
    return true;
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    static_cast<void>((read_one(std::integral_constant<std::size_t, I>{}) && ...));
  }
  (std::make_index_sequence<kMemberCount<S>>{});
  if (failure) return tl::unexpected(std::move(*failure));
  return out;
}

}  // namespace tovanel::node
