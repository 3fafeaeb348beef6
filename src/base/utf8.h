// UTF-8 validation: the one place that decides whether bytes are well-formed
// UTF-8. Well-formed follows the byte table of RFC 3629 (and of the Unicode
// standard): overlong forms, encoded UTF-16 surrogates, values above
// U+10FFFF, stray continuation bytes and sequences cut short by the end of
// the text are all ill-formed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tovanel::base {

enum class Utf8Status : std::uint8_t {
  valid,      // one well-formed sequence
  invalid,    // a byte that cannot continue (or start) the sequence
  truncated,  // the text ends inside an otherwise well-formed sequence
};

struct Utf8Sequence {
  // valid: the sequence's length (1 to 4). Otherwise the length of its
  // maximal ill-formed subpart (at least 1): the bytes that one U+FFFD
  // replaces, and where reading resumes.
  std::size_t length = 1;
  Utf8Status status = Utf8Status::valid;
};

// Reads the sequence that starts at `p`; needs p < end and never reads at or
// past `end`.
[[nodiscard]] inline Utf8Sequence read_utf8_sequence(const unsigned char* p,
                                                     const unsigned char* end) noexcept {
  const unsigned char lead = p[0];
  if (lead < 0x80) return {1, Utf8Status::valid};
  // Only the second byte's range depends on the lead byte; narrowing it is
  // what refuses overlong forms, surrogates and values above U+10FFFF.
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return {1, Utf8Status::invalid};
  }
  const auto available = static_cast<std::size_t>(end - p);
  if (available >= length) [[likely]] {
    if (p[1] < second_low || p[1] > second_high) return {1, Utf8Status::invalid};
    if (length > 2 && (p[2] & 0xC0) != 0x80) return {2, Utf8Status::invalid};
    if (length > 3 && (p[3] & 0xC0) != 0x80) return {3, Utf8Status::invalid};
    return {length, Utf8Status::valid};
  }
  // Near the end: the first wrong byte ends the subpart; running out of
  // bytes before one makes the sequence truncated.
  for (std::size_t k = 1; k < length; ++k) {
    if (k == available) return {k, Utf8Status::truncated};
    const bool fits = k == 1 ? p[k] >= second_low && p[k] <= second_high : (p[k] & 0xC0) == 0x80;
    if (!fits) return {k, Utf8Status::invalid};
  }
  return {length, Utf8Status::valid};  // not reached: available < length
}

// The length of the well-formed sequence at `p` (p < end), or 0 when it is
// ill-formed.
[[nodiscard]] inline std::size_t utf8_sequence_length(const unsigned char* p,
                                                      const unsigned char* end) noexcept {
  const Utf8Sequence sequence = read_utf8_sequence(p, end);
  return sequence.status == Utf8Status::valid ? sequence.length : 0;
}

// The length of the longest well-formed prefix of `text`: text.size() when
// the whole text is well-formed, else the offset of the first ill-formed
// sequence (read it there with read_utf8_sequence).
[[nodiscard]] std::size_t valid_utf8_prefix(std::string_view text) noexcept;

// True when the whole text is well-formed UTF-8 (an empty text is).
[[nodiscard]] inline bool is_valid_utf8(std::string_view text) noexcept {
  return valid_utf8_prefix(text) == text.size();
}

}  // namespace tovanel::base
