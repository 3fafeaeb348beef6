// Typed decoding of parsed JSON, with the error wording this wire uses.
//
// Every failure is a DecodeError whose message reads like
//   missing field `root`
//   unknown variant `nope`, expected one of `local-protocol`, `status`, ...
//   invalid type: null, expected a string
//   invalid value: integer `256`, expected u8
//   invalid length 3, expected struct Session with 7 elements
// followed, when rendered with to_string(), by " at line L column C": the
// position after the offending token (the end of a wrong value, the end of a
// key for key errors, the closing brace for missing fields).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "json/document.h"
#include "json/value.h"

namespace tovanel::json {

struct DecodeError {
  std::string message;
  std::optional<Position> position;
  // The message, then " at line L column C" when the position is known.
  [[nodiscard]] std::string to_string() const;
};

template <class T>
using Decoded = tl::expected<T, DecodeError>;

[[nodiscard]] DecodeError from_parse_error(const ParseError& e);

// How serde-style messages describe a value that was not what was expected:
// "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"x\"", "sequence", "map".
[[nodiscard]] std::string describe(const Value& v);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`" (empty: "").
[[nodiscard]] std::string one_of(std::span<const std::string_view> names);

enum class UnknownFields { Refuse, Ignore };

// The shape of a record for decoding: its name (for messages), its field
// names in wire order, and what to do with keys it does not know.
struct StructShape {
  std::string_view name;
  std::span<const std::string_view> fields;
  UnknownFields unknown = UnknownFields::Ignore;
};

// Turns positions in one source text into messages. Cheap to copy; the
// source must outlive it.
class Decoder {
 public:
  explicit Decoder(const Document& doc) : source_(doc.source()) {}
  explicit Decoder(std::string_view source) : source_(source) {}

  [[nodiscard]] DecodeError at(std::uint32_t consumed, std::string message) const;
  [[nodiscard]] DecodeError custom(const Value& v, std::string message) const {
    return at(v.span().end, std::move(message));
  }
  [[nodiscard]] DecodeError invalid_type(const Value& v, std::string_view expected) const;
  [[nodiscard]] DecodeError invalid_value(const Value& v, std::string_view expected) const;
  [[nodiscard]] DecodeError invalid_length(const Value& v, std::size_t length,
                                           std::string_view expected) const;
  [[nodiscard]] DecodeError missing_field(const Value& object, std::string_view field) const;
  [[nodiscard]] DecodeError duplicate_field(const Member& m) const;
  [[nodiscard]] DecodeError unknown_field(const Member& m,
                                          std::span<const std::string_view> expected) const;
  [[nodiscard]] DecodeError unknown_variant(const Value& tag,
                                            std::span<const std::string_view> expected) const;

  [[nodiscard]] Decoded<std::string> string(const Value& v) const;
  [[nodiscard]] Decoded<bool> boolean(const Value& v) const;
  [[nodiscard]] Decoded<std::uint64_t> u64(const Value& v) const;
  [[nodiscard]] Decoded<std::uint32_t> u32(const Value& v) const;
  [[nodiscard]] Decoded<std::uint8_t> u8(const Value& v) const;
  [[nodiscard]] Decoded<std::int64_t> i64(const Value& v) const;
  // Any JSON number. `null` reads as NaN, since the writer writes non-finite
  // numbers as null and a value must survive its own round trip.
  [[nodiscard]] Decoded<double> f64(const Value& v) const;
  // An array of integers 0..255.
  [[nodiscard]] Decoded<std::vector<std::uint8_t>> bytes(const Value& v) const;
  // An array of exactly N integers 0..255.
  template <std::size_t N>
  [[nodiscard]] Decoded<std::array<std::uint8_t, N>> byte_array(const Value& v) const {
    auto got = bytes(v);
    if (!got) return tl::unexpected(std::move(got.error()));
    if (got->size() != N) {
      return tl::unexpected(
          invalid_length(v, got->size(), "an array of length " + std::to_string(N)));
    }
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = (*got)[i];
    return out;
  }

  [[nodiscard]] std::string_view source() const { return source_; }

 private:
  std::string_view source_;
};

// The values of a record's fields, taken from an object by name or from an
// array by position. Objects: a repeated key is "duplicate field", a key
// outside the shape is "unknown field" when the shape refuses them. Arrays:
// the length must equal the number of fields ("invalid length"). Any other
// JSON type is "invalid type ... expected struct <name>".
//
// A FieldValues refers to the decoder, the record value and the shape it was
// collected with; all three must outlive it (shapes are usually constants).
class FieldValues {
 public:
  static constexpr std::size_t kMaxFields = 16;

  [[nodiscard]] static Decoded<FieldValues> collect(const Decoder& d, const Value& v,
                                                    const StructShape& shape);

  // The value of field `index`, or nullptr when the object lacks it.
  [[nodiscard]] const Value* get(std::size_t index) const { return slots_[index]; }
  // The value of field `index`, or "missing field `<name>`".
  [[nodiscard]] Decoded<const Value*> require(std::size_t index) const;

 private:
  const Decoder* decoder_ = nullptr;
  const Value* record_ = nullptr;
  const StructShape* shape_ = nullptr;
  std::array<const Value*, kMaxFields> slots_{};
};

// Reads the text of an enumeration given as a bare JSON string and returns
// its index in `names`, or the invalid-type / unknown-variant error.
[[nodiscard]] Decoded<std::size_t> string_variant(const Decoder& d, const Value& v,
                                                  std::span<const std::string_view> names,
                                                  std::string_view what);

}  // namespace tovanel::json
