/*
 * Checks account texts that come from user input, decoding UTF-8 with ICU's U8_NEXT and U8_PREV.
 * Each code point is classed with the Unicode White_Space property and the C0 and C1 control
 * ranges. Malformed sequences decode to negative code points, which every check treats as a
 * failure or as not being white space. trim_white_space returns a view into its input, and
 * is_email_address checks the trimmed address it returns.
 */
#include "store/account/record.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tovanel::store {
namespace {

Error invalid_display_name() {
  return Error::invalid_input(
      "display name must contain 1–256 UTF-8 bytes without surrounding whitespace or control "
      "characters");
}

// C0 controls, DEL and C1 controls. Negative values from malformed input also fall under c <=
// 0x1F.
bool is_control(UChar32 c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool is_white_space(UChar32 c) {
  // The c >= 0 test keeps malformed bytes from counting as white space, so trimming leaves them in
  // place.
  return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

const std::uint8_t* bytes_of(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

}  // namespace

tl::expected<void, Error> validate_display_name(std::string_view name) {
  // The limit counts bytes, not characters: 100 three-byte characters make 300 bytes and are
  // refused.
  if (name.empty() || name.size() > kMaxDisplayNameBytes) {
    return tl::unexpected(invalid_display_name());
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  std::int32_t offset = 0;
  UChar32 c = 0;
  bool first = true;
  while (offset < length) {
    // U8_NEXT advances offset past one sequence and sets c to a negative value when the sequence
    // is ill-formed.
    U8_NEXT(bytes, offset, length, c);
    // Malformed UTF-8 (c < 0) is refused: the name would not reach the
    // service as the text the user sees.
    if (c < 0 || is_control(c)) return tl::unexpected(invalid_display_name());
    // Leading white space is checked only on the first character; white space inside the name is
    // allowed.
    if (first && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
      return tl::unexpected(invalid_display_name());
    }
    first = false;
  }
  // `c` is now the last character.
  if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return tl::unexpected(invalid_display_name());
  return {};
}

std::string_view trim_white_space(std::string_view text) {
  const std::uint8_t* bytes = bytes_of(text);
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  // Skips White_Space forward and stops at the first other character or malformed sequence.
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    if (!is_white_space(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  // U8_PREV uses begin as its lower bound, so this backward scan never re-reads what was trimmed
  // from the front. "  ab " gives begin 2 and end 4, and so "ab".
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(bytes, begin, previous, c);
    if (!is_white_space(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool is_email_address(std::string_view text) {
  // The size limit applies before trimming: 255 bytes of padded text fail even if the trimmed
  // address would be short.
  if (text.size() >= kMaxEmailBytes) return false;
  const std::string_view address = trim_white_space(text);
  const std::size_t at = address.find('@');
  // Rejects a missing '@', nothing before it (at == 0) and nothing after it.
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return false;
  // A second '@' anywhere after the first one fails.
  if (address.find('@', at + 1) != std::string_view::npos) return false;
  const std::uint8_t* bytes = bytes_of(address);
  const auto length = static_cast<std::int32_t>(address.size());
  std::int32_t offset = 0;
  while (offset < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, offset, length, c);
    // Inner white space also fails, so "a b@c" is refused.
    if (c < 0 || is_control(c) || is_white_space(c)) return false;
  }
  return true;
}

bool is_email_code(std::string_view text) {
  // The size test counts bytes and the loop accepts only ASCII digits, so any non-ASCII character
  // fails.
  if (text.size() != kEmailCodeDigits) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace tovanel::store
