#include "store/account/record.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tovanel::store {
namespace {

Error invalid_display_name() {
  return Error::invalid_input(
      "display name must contain 1–256 UTF-8 bytes without surrounding whitespace or control "
      "characters");
}

bool is_control(UChar32 c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

tl::expected<void, Error> validate_display_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxDisplayNameBytes) {
    return tl::unexpected(invalid_display_name());
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  std::int32_t offset = 0;
  UChar32 c = 0;
  bool first = true;
  while (offset < length) {
    U8_NEXT(bytes, offset, length, c);
    // Malformed UTF-8 (c < 0) is refused: the name would not reach the
    // service as the text the user sees.
    if (c < 0 || is_control(c)) return tl::unexpected(invalid_display_name());
    if (first && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
      return tl::unexpected(invalid_display_name());
    }
    first = false;
  }
  // `c` is now the last character.
  if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return tl::unexpected(invalid_display_name());
  return {};
}

}  // namespace tovanel::store
