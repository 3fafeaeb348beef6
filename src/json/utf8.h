// UTF-8 validation shared by the reader and the writer.
#pragma once

#include <cstddef>

namespace tovanel::json {

// Length of the well-formed UTF-8 sequence that starts at `p` (whose first
// byte is 0x80 or above), or 0 when it is not one: stray continuation bytes,
// overlong forms, encoded UTF-16 surrogates, values above U+10FFFF and
// sequences cut short by `end` are all refused.
[[nodiscard]] inline std::size_t utf8_sequence_length(const unsigned char* p,
                                                      const unsigned char* end) {
  const unsigned char c = p[0];
  const auto avail = static_cast<std::size_t>(end - p);
  auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return avail >= 2 && cont(p[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (avail < 3 || !cont(p[1]) || !cont(p[2])) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // UTF-16 surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (avail < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace tovanel::json
