/*
 * Byte-offset helpers for UTF-8 text, plus a repair pass that rebuilds ill-formed text run by run.
 * base's prefix scanner finds each well-formed run, and base's sequence reader measures the bad
 * part after it.
 */
#include "ui/text/utf8.h"

#include "base/utf8.h"

namespace tovanel::ui::text {

bool is_char_boundary(std::string_view text, std::size_t offset) noexcept {
  if (offset > text.size()) return false;
  // A continuation byte has 10 as its top two bits, so masking with 0xC0 and comparing with 0x80
  // tells it from a lead or ASCII byte.
  return offset == text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

std::size_t floor_char_boundary(std::string_view text, std::size_t offset) noexcept {
  if (offset >= text.size()) return text.size();
  while (offset > 0 && !is_char_boundary(text, offset)) --offset;
  return offset;
}

std::string to_valid_utf8(std::string_view text) {
  std::size_t valid = base::valid_utf8_prefix(text);
  // Well-formed input takes the single-copy path.
  if (valid == text.size()) return std::string(text);
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  // A replacement can be longer than the bytes it stands for, so some slack is reserved.
  out.reserve(text.size() + 8);
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = begin + text.size();
  std::size_t i = 0;
  while (i < text.size()) {
    // Copy the well-formed run, then replace the ill-formed subpart after it.
    out.append(text.substr(i, valid));
    i += valid;
    if (i == text.size()) break;
    const base::Utf8Sequence bad = base::read_utf8_sequence(begin + i, end);
    out.append(kReplacement);
    i += bad.length;
    // valid is a length counted from i, which is why the loop appends substr(i, valid).
    valid = base::valid_utf8_prefix(text.substr(i));
  }
  return out;
}

}  // namespace tovanel::ui::text
