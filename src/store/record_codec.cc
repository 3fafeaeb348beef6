/*
 * Finds the index of the variant named by the object's kind key. It refuses a non-object, a
 * repeated or missing kind, a non-string tag and an unknown name, in that order, and leaves all
 * other keys for the variant's own reader.
 */
#include "store/record_codec.h"

namespace tovanel::store::detail {

json::Decoded<std::size_t> internal_tag(const json::Decoder& d, const json::Value& v,
                                        std::string_view enum_name,
                                        std::span<const std::string_view> variants) {
  if (!v.is_object()) {
    return tl::unexpected(d.invalid_type(v, "internally tagged enum " + std::string(enum_name)));
  }
  const json::Member* tag = nullptr;
  for (const json::Member& m : v.members()) {
    if (m.key() != "kind") continue;
    // The loop checks every member, so a repeated kind is refused even after the first match.
    if (tag != nullptr) return tl::unexpected(d.duplicate_field(m));
    tag = &m;
  }
  if (tag == nullptr) return tl::unexpected(d.missing_field(v, "kind"));
  if (!tag->value.is_string()) {
    return tl::unexpected(d.invalid_type(tag->value, "variant identifier"));
  }
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (variants[i] == tag->value.string()) return i;
  }
  return tl::unexpected(d.unknown_variant(tag->value, variants));
}

}  // namespace tovanel::store::detail
