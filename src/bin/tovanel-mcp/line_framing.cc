#include "bin/tovanel-mcp/line_framing.h"

#include <cstdint>

namespace tovanel::mcp {

std::string_view strip_line_end(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

namespace {

// The accepted range of the second byte after each lead byte (RFC 3629's
// table): this is where overlong forms, surrogates and values above
// U+10FFFF are excluded; later continuation bytes are always 0x80..0xBF.
struct Lead {
  std::uint8_t length;  // 0: not a lead byte
  std::uint8_t second_low;
  std::uint8_t second_high;
};

constexpr Lead lead_of(std::uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

std::string invalid(std::size_t bytes, std::size_t index) {
  return "invalid UTF-8 sequence of " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
         " at index " + std::to_string(index);
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // ASCII runs are the common case; skip them eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word = 0;
      for (int k = 0; k < 8; ++k) word |= static_cast<std::uint64_t>(p[i + k]) << (8 * k);
      if ((word & 0x8080808080808080ull) != 0) break;
      i += 8;
    }
    if (i >= n) break;
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const Lead lead = lead_of(p[i]);
    if (lead.length == 0) return invalid(1, i);
    // Count how much of the sequence is right; the first wrong byte ends it.
    std::size_t good = 1;
    while (good < lead.length) {
      if (i + good >= n) return "incomplete UTF-8 sequence at index " + std::to_string(i);
      const std::uint8_t b = p[i + good];
      const bool ok = good == 1 ? (b >= lead.second_low && b <= lead.second_high)
                                : (b >= 0x80 && b <= 0xBF);
      if (!ok) return invalid(good, i);
      ++good;
    }
    i += lead.length;
  }
  return std::nullopt;
}

}  // namespace tovanel::mcp
