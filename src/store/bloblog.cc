/*
 * Parses blob log cursors from text and decodes them from JSON strings. parse checks the form
 * first and the version prefix second, and the JSON decoder passes on parse's error text.
 */
#include "store/bloblog.h"

#include <algorithm>

namespace tovanel::store {

tl::expected<Cursor, Error> Cursor::parse(std::string_view text) {
  // Only lowercase hex digits pass; "A" through "F" fail.
  const bool hex = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  if (text.size() != kTextSize || !hex) {
    return tl::unexpected(Error::invalid_input("invalid bloblog cursor"));
  }
  // The version is checked only once the text has the right form, so a 132-character hex text gets
  // the version message and any other text gets the general one.
  if (!text.starts_with(kVersion)) {
    return tl::unexpected(Error::invalid_input("invalid bloblog cursor version"));
  }
  return Cursor(std::string(text));
}

}  // namespace tovanel::store

namespace tovanel::json {

Decoded<store::Cursor> Codec<store::Cursor>::decode(const Decoder& d, const Value& v) {
  if (!v.is_string()) return tl::unexpected(d.invalid_type(v, "a string"));
  auto cursor = store::Cursor::parse(v.string());
  // The decoder error carries the cursor's own error text.
  if (!cursor) return tl::unexpected(d.custom(v, cursor.error().to_string()));
  return std::move(*cursor);
}

}  // namespace tovanel::json
