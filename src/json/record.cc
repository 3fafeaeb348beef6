/*
 * Holds the parts of record decoding that do not depend on the record's type, plus the lookup of
 * an internally tagged enum's variant. collect_members and first_missing bracket Record::decode:
 * the first gathers members by name, the second reports the first missing member.
 */
#include "json/record.h"

namespace tovanel::json {

namespace detail {

Decoded<FieldValues> collect_members(const Decoder& d, const Value& v, const StructShape& shape,
                                     ArrayForm array) {
  // Arrays are only refused up front; everything else goes to FieldValues::collect.
  if (array == ArrayForm::Refuse && v.is_array()) {
    return tl::unexpected(d.invalid_type(v, "struct " + std::string(shape.name)));
  }
  return FieldValues::collect(d, v, shape);
}

std::optional<DecodeError> first_missing(const FieldValues& values,
                                         std::span<const bool> omissible) {
  for (std::size_t i = 0; i < omissible.size(); ++i) {
    // get(i) is null here, so require(i) fails, and its error is returned as this member's
    // "missing field".
    if (values.get(i) == nullptr && !omissible[i]) return values.require(i).error();
  }
  return std::nullopt;
}

}  // namespace detail

Decoded<std::size_t> internal_tag(const Decoder& d, const Value& v, std::string_view enum_name,
                                  std::string_view tag,
                                  std::span<const std::string_view> variants) {
  if (!v.is_object()) {
    return tl::unexpected(d.invalid_type(v, "internally tagged enum " + std::string(enum_name)));
  }
  const Member* found = nullptr;
  // The scan runs to the end even after a match, so a repeated tag is reported before its value is
  // checked.
  for (const Member& m : v.members()) {
    if (m.key() != tag) continue;
    if (found != nullptr) return tl::unexpected(d.duplicate_field(m));
    found = &m;
  }
  if (found == nullptr) return tl::unexpected(d.missing_field(v, tag));
  if (!found->value.is_string()) {
    return tl::unexpected(d.invalid_type(found->value, "variant identifier"));
  }
  // The result is the matching name's position in `variants`.
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (variants[i] == found->value.string()) return i;
  }
  return tl::unexpected(d.unknown_variant(found->value, variants));
}

}  // namespace tovanel::json
