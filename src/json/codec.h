// Codec<T>: the one place that says how a C++ type reads and writes as JSON.
//
// Each type that crosses the wire specializes Codec with
//   static void encode(Writer&, const T&);
//   static Decoded<T> decode(const Decoder&, const Value&);
// so that records and requests can be described as tables of members and
// encoded and decoded generically. Specializations here cover the primitive
// wire types; records specialize it next to their own definitions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/decode.h"
#include "json/writer.h"

namespace tovanel::json {

template <class T>
struct Codec;

template <>
struct Codec<std::string> {
  static void encode(Writer& w, const std::string& v) { w.string(v); }
  static Decoded<std::string> decode(const Decoder& d, const Value& v) { return d.string(v); }
};

template <>
struct Codec<bool> {
  static void encode(Writer& w, bool v) { w.boolean(v); }
  static Decoded<bool> decode(const Decoder& d, const Value& v) { return d.boolean(v); }
};

template <>
struct Codec<std::uint64_t> {
  static void encode(Writer& w, std::uint64_t v) { w.u64(v); }
  static Decoded<std::uint64_t> decode(const Decoder& d, const Value& v) { return d.u64(v); }
};

template <>
struct Codec<std::uint32_t> {
  static void encode(Writer& w, std::uint32_t v) { w.u64(v); }
  static Decoded<std::uint32_t> decode(const Decoder& d, const Value& v) { return d.u32(v); }
};

template <>
struct Codec<std::int64_t> {
  static void encode(Writer& w, std::int64_t v) { w.i64(v); }
  static Decoded<std::int64_t> decode(const Decoder& d, const Value& v) { return d.i64(v); }
};

template <>
struct Codec<double> {
  static void encode(Writer& w, double v) { w.f64(v); }
  static Decoded<double> decode(const Decoder& d, const Value& v) { return d.f64(v); }
};

// Byte strings: an array of integers 0..255, one per byte. Reads packed
// byte arrays too, so records let the reader pack members of this type.
template <>
struct Codec<std::vector<std::uint8_t>> {
  static constexpr bool kReadsPackedBytes = true;
  static void encode(Writer& w, const std::vector<std::uint8_t>& v) {
    w.begin_array();
    for (std::uint8_t b : v) w.u64(b);
    w.end_array();
  }
  static Decoded<std::vector<std::uint8_t>> decode(const Decoder& d, const Value& v) {
    return d.bytes(v);
  }
};

// Optional values: null when absent.
template <class T>
struct Codec<std::optional<T>> {
  static void encode(Writer& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::encode(w, *v);
    } else {
      w.null();
    }
  }
  static Decoded<std::optional<T>> decode(const Decoder& d, const Value& v) {
    if (v.is_null()) return std::optional<T>();
    auto got = Codec<T>::decode(d, v);
    if (!got) return tl::unexpected(std::move(got.error()));
    return std::optional<T>(std::move(*got));
  }
};

// Lists: a JSON array.
template <class T>
struct Codec<std::vector<T>> {
  static void encode(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const T& item : v) Codec<T>::encode(w, item);
    w.end_array();
  }
  static Decoded<std::vector<T>> decode(const Decoder& d, const Value& v) {
    if (!v.is_array()) return tl::unexpected(d.invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.items().size());
    for (const Value& item : v.items()) {
      auto got = Codec<T>::decode(d, item);
      if (!got) return tl::unexpected(std::move(got.error()));
      out.push_back(std::move(*got));
    }
    return out;
  }
};

// Whether codec C reads Kind::Bytes values, so that a record may ask the
// reader to pack the members it reads with C.
template <class C>
inline constexpr bool kReadsPackedBytes = requires {
  requires C::kReadsPackedBytes;
};

// How to parse a text that is to be decoded as T: a record type whose codec
// lists `packed_members()` gets those members packed; anything else is
// parsed plainly.
template <class T>
[[nodiscard]] ParseOptions parse_options_for() {
  if constexpr (requires { Codec<T>::packed_members(); }) {
    return ParseOptions{Codec<T>::packed_members()};
  } else {
    return ParseOptions{};
  }
}

// Convenience: encode one value to a fresh string.
template <class T>
[[nodiscard]] std::string to_json(const T& v) {
  std::string out;
  Writer w(out);
  Codec<T>::encode(w, v);
  return out;
}

// Convenience: parse `text` and decode it as T; parse errors keep their
// position.
template <class T>
[[nodiscard]] Decoded<T> from_json(std::string_view text) {
  auto doc = Document::parse(text, parse_options_for<T>());
  if (!doc) return tl::unexpected(from_parse_error(doc.error()));
  Decoder d(*doc);
  return Codec<T>::decode(d, doc->root());
}

}  // namespace tovanel::json
