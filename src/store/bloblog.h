// Cursor: the position in a blob log, handed out by the service and sent back
// unchanged to page on.
//
// Its text is exactly 132 lowercase hexadecimal characters, the first two of
// which ("01") give the cursor format version; the rest is opaque to us.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "json/codec.h"
#include "store/error.h"

namespace tovanel::store {

class Cursor {
 public:
  static constexpr std::size_t kTextSize = 132;
  static constexpr std::string_view kVersion = "01";

  // `InvalidInput` "invalid bloblog cursor" unless the text is 132 lowercase
  // hexadecimal characters; `InvalidInput` "invalid bloblog cursor version"
  // when it is but does not start with "01".
  [[nodiscard]] static tl::expected<Cursor, Error> parse(std::string_view text);

  [[nodiscard]] const std::string& text() const { return text_; }

  friend bool operator==(const Cursor&, const Cursor&) = default;

 private:
  explicit Cursor(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace tovanel::store

namespace tovanel::json {

// A JSON string holding the cursor's text; a string that is not a cursor
// fails with the cursor's InvalidInput text.
template <>
struct Codec<store::Cursor> {
  static void encode(Writer& w, const store::Cursor& c) { w.string(c.text()); }
  static Decoded<store::Cursor> decode(const Decoder& d, const Value& v);
};

}  // namespace tovanel::json
