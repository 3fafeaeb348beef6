#include "base/utf8.h"

#include <bit>
#include <cstring>

namespace tovanel::base {

static_assert(std::endian::native == std::endian::little,
              "the ASCII skip finds the first high byte from the low end of a word");

std::size_t valid_utf8_prefix(std::string_view text) noexcept {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = begin + text.size();
  const auto* p = begin;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  while (p < end) {
    if (*p < 0x80) {
      // ASCII is the common case: skip it a word at a time, up to the first
      // byte with its high bit set.
      if (end - p < 8) {
        ++p;
        continue;
      }
      std::uint64_t word = 0;
      std::memcpy(&word, p, sizeof word);
      const std::uint64_t high = word & kHighBits;
      if (high == 0) {
        p += 8;
        continue;
      }
      p += std::countr_zero(high) / 8;
    }
    const Utf8Sequence sequence = read_utf8_sequence(p, end);
    if (sequence.status != Utf8Status::valid) break;
    p += sequence.length;
  }
  return static_cast<std::size_t>(p - begin);
}

}  // namespace tovanel::base
