/*
 * Turns parsed JSON values into typed results, or into DecodeErrors worded like serde's, each
 * placed by a byte offset in the source. describe and one_of build the phrases, and Decoder's
 * error makers anchor them at the end of a value or the end of a key. The scalar readers check
 * kind and range. FieldValues::collect maps a record's object members or array items onto the
 * field slots of its shape, and string_variant maps a bare string to an index.
 */
#include "json/decode.h"

#include <limits>

#include "json/writer.h"

namespace tovanel::json {

std::string DecodeError::to_string() const {
  if (!position) return message;
  return message + " at line " + std::to_string(position->line) + " column " +
         std::to_string(position->column);
}

DecodeError from_parse_error(const ParseError& e) {
  return {e.message, e.position};
}

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return v.boolean() ? "boolean `true`" : "boolean `false`";
    case Kind::Int:
      return "integer `" + std::to_string(v.int_value()) + "`";
    case Kind::UInt:
      return "integer `" + std::to_string(v.uint_value()) + "`";
    case Kind::Double: {
      std::string out = "floating point `";
      double d = v.double_value();
      write_double(out, d);
      return out + "`";
    }
    case Kind::String: {
      std::string out = "string ";
      write_string(out, v.string());
      return out;
    }
    // Packed byte arrays are still arrays on the wire, so both kinds read as sequence.
    case Kind::Array:
    case Kind::Bytes:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  // Reached only if kind() yields a value outside the cases above.
  return "value";
}

std::string one_of(std::span<const std::string_view> names) {
  std::string out;
  if (names.empty()) return out;
  if (names.size() == 1) return "`" + std::string(names[0]) + "`";
  if (names.size() == 2) {
    return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  }
  // From three names on, the list gets a one of prefix and commas only, with no final or.
  out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

// consumed is a byte offset into source_; position_in turns it into the line and column that
// to_string appends.
DecodeError Decoder::at(std::uint32_t consumed, std::string message) const {
  return {std::move(message), position_in(source_, consumed)};
}

DecodeError Decoder::invalid_type(const Value& v, std::string_view expected) const {
  return custom(v, "invalid type: " + describe(v) + ", expected " + std::string(expected));
}

DecodeError Decoder::invalid_value(const Value& v, std::string_view expected) const {
  return custom(v, "invalid value: " + describe(v) + ", expected " + std::string(expected));
}

DecodeError Decoder::invalid_length(const Value& v, std::size_t length,
                                    std::string_view expected) const {
  return custom(v,
                "invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

DecodeError Decoder::missing_field(const Value& object, std::string_view field) const {
  return custom(object, "missing field `" + std::string(field) + "`");
}

DecodeError Decoder::duplicate_field(const Member& m) const {
  // Key errors point at the end of the key, not at the end of its value.
  return at(m.key_span.end, "duplicate field `" + std::string(m.key()) + "`");
}

DecodeError Decoder::unknown_field(const Member& m,
                                   std::span<const std::string_view> expected) const {
  std::string message = "unknown field `" + std::string(m.key()) + "`, ";
  // A shape with no fields says there are no fields rather than printing an empty expected list.
  message += expected.empty() ? "there are no fields" : "expected " + one_of(expected);
  return at(m.key_span.end, std::move(message));
}

DecodeError Decoder::unknown_variant(const Value& tag,
                                     std::span<const std::string_view> expected) const {
  std::string message = "unknown variant `" + std::string(tag.string()) + "`, ";
  message += expected.empty() ? "there are no variants" : "expected " + one_of(expected);
  return custom(tag, std::move(message));
}

Decoded<std::string> Decoder::string(const Value& v) const {
  if (!v.is_string()) return tl::unexpected(invalid_type(v, "a string"));
  return std::string(v.string());
}

Decoded<bool> Decoder::boolean(const Value& v) const {
  if (!v.is_bool()) return tl::unexpected(invalid_type(v, "a boolean"));
  return v.boolean();
}

Decoded<std::uint64_t> Decoder::u64(const Value& v) const {
  if (v.kind() == Kind::UInt) return v.uint_value();
  // An integer of the wrong kind is a wrong value, not a wrong type; strings, floats and the rest
  // are wrong types.
  if (v.kind() == Kind::Int) return tl::unexpected(invalid_value(v, "u64"));
  return tl::unexpected(invalid_type(v, "u64"));
}

Decoded<std::uint32_t> Decoder::u32(const Value& v) const {
  // A UInt above 4294967295, such as 4294967296, fails this test and reaches the invalid-value
  // branch, since it is still an integer.
  if (v.kind() == Kind::UInt && v.uint_value() <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(v.uint_value());
  }
  if (v.is_integer()) return tl::unexpected(invalid_value(v, "u32"));
  return tl::unexpected(invalid_type(v, "u32"));
}

Decoded<std::uint8_t> Decoder::u8(const Value& v) const {
  // 256 is a UInt but is over 255, so it reports invalid value: integer `256`, expected u8.
  if (v.kind() == Kind::UInt && v.uint_value() <= 255) {
    return static_cast<std::uint8_t>(v.uint_value());
  }
  if (v.is_integer()) return tl::unexpected(invalid_value(v, "u8"));
  return tl::unexpected(invalid_type(v, "u8"));
}

Decoded<std::int64_t> Decoder::i64(const Value& v) const {
  // to_i64 decides which integers fit; an integer it refuses is an invalid value rather than an
  // invalid type.
  if (auto i = v.to_i64()) return *i;
  if (v.is_integer()) return tl::unexpected(invalid_value(v, "i64"));
  return tl::unexpected(invalid_type(v, "i64"));
}

Decoded<double> Decoder::f64(const Value& v) const {
  if (v.is_number()) return v.to_double();
  if (v.is_null()) return std::numeric_limits<double>::quiet_NaN();
  return tl::unexpected(invalid_type(v, "f64"));
}

Decoded<std::vector<std::uint8_t>> Decoder::bytes(const Value& v) const {
  // The reader packs only arrays whose every item is a byte, so there is
  // nothing left to check.
  if (v.is_bytes()) return std::vector<std::uint8_t>(v.bytes().begin(), v.bytes().end());
  // Unpacked arrays are checked item by item with u8, so the error returned is the first bad
  // item's, placed at that item.
  if (!v.is_array()) return tl::unexpected(invalid_type(v, "a sequence"));
  std::vector<std::uint8_t> out;
  out.reserve(v.items().size());
  for (const Value& item : v.items()) {
    auto b = u8(item);
    if (!b) return tl::unexpected(std::move(b.error()));
    out.push_back(*b);
  }
  return out;
}

Decoded<FieldValues> FieldValues::collect(const Decoder& d, const Value& v,
                                          const StructShape& shape) {
  FieldValues out;
  out.decoder_ = &d;
  out.record_ = &v;
  out.shape_ = &shape;
  // slots_ holds kMaxFields entries and is indexed up to n, so a shape may list at most that many
  // fields.
  const std::size_t n = shape.fields.size();
  if (v.is_array()) {
    auto items = v.items();
    // The array form is positional and needs every field: 2 items against a 1-field shape X give
    // invalid length 2, expected struct X with 1 element.
    if (items.size() != n) {
      return tl::unexpected(d.invalid_length(v, items.size(),
                                             "struct " + std::string(shape.name) + " with " +
                                                 std::to_string(n) +
                                                 (n == 1 ? " element" : " elements")));
    }
    for (std::size_t i = 0; i < n; ++i) out.slots_[i] = &items[i];
    return out;
  }
  if (!v.is_object()) {
    return tl::unexpected(d.invalid_type(v, "struct " + std::string(shape.name)));
  }
  for (const Member& m : v.members()) {
    // Linear search over the field names in wire order; the index found is the slot the value goes
    // to.
    std::size_t i = 0;
    while (i < n && shape.fields[i] != m.key()) ++i;
    if (i == n) {
      // With Ignore, an unknown key is skipped, including a repeated one.
      if (shape.unknown == UnknownFields::Refuse) {
        return tl::unexpected(d.unknown_field(m, shape.fields));
      }
      continue;
    }
    // Slots start null, so a second hit on the same field is a duplicate; fields never seen stay
    // null and are reported only when require asks for them.
    if (out.slots_[i] != nullptr) return tl::unexpected(d.duplicate_field(m));
    out.slots_[i] = &m.value;
  }
  return out;
}

Decoded<const Value*> FieldValues::require(std::size_t index) const {
  // The missing field is anchored at the end of the whole record value, not at any member.
  if (slots_[index] == nullptr) {
    return tl::unexpected(decoder_->missing_field(*record_, shape_->fields[index]));
  }
  return slots_[index];
}

Decoded<std::size_t> string_variant(const Decoder& d, const Value& v,
                                    std::span<const std::string_view> names,
                                    std::string_view what) {
  // what is placed verbatim after expected when the value is not a string.
  if (!v.is_string()) return tl::unexpected(d.invalid_type(v, what));
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The first equal name wins, so the index follows the order of names.
    if (names[i] == v.string()) return i;
  }
  return tl::unexpected(d.unknown_variant(v, names));
}

}  // namespace tovanel::json
