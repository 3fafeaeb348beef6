#include "ui/text/utf8.h"

namespace tovanel::ui::text {
namespace {

struct Step {
  std::size_t length;  // bytes consumed: the sequence, or its maximal ill-formed subpart
  bool valid;
};

constexpr bool in(unsigned char byte, unsigned lo, unsigned hi) {
  return byte >= lo && byte <= hi;
}

// Decodes the sequence at `i` following the well-formed byte table of the
// Unicode standard, so overlongs and surrogates are rejected at the second
// byte and an ill-formed sequence consumes exactly its maximal subpart.
Step step(std::string_view text, std::size_t i) noexcept {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {1, true};
  std::size_t need = 0;
  unsigned lo = 0x80;
  unsigned hi = 0xBF;
  if (in(lead, 0xC2, 0xDF)) {
    need = 1;
  } else if (lead == 0xE0) {
    need = 2, lo = 0xA0;
  } else if (in(lead, 0xE1, 0xEC) || in(lead, 0xEE, 0xEF)) {
    need = 2;
  } else if (lead == 0xED) {
    need = 2, hi = 0x9F;
  } else if (lead == 0xF0) {
    need = 3, lo = 0x90;
  } else if (in(lead, 0xF1, 0xF3)) {
    need = 3;
  } else if (lead == 0xF4) {
    need = 3, hi = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= text.size()) return {k, false};
    // Only the second byte has a narrowed range; later ones are plain continuations.
    if (!in(byte(i + k), k == 1 ? lo : 0x80, k == 1 ? hi : 0xBF)) return {k, false};
  }
  return {k, true};
}

}  // namespace

bool is_char_boundary(std::string_view text, std::size_t offset) noexcept {
  if (offset > text.size()) return false;
  return offset == text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

std::size_t floor_char_boundary(std::string_view text, std::size_t offset) noexcept {
  if (offset >= text.size()) return text.size();
  while (offset > 0 && !is_char_boundary(text, offset)) --offset;
  return offset;
}

bool is_valid_utf8(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();) {
    const Step s = step(text, i);
    if (!s.valid) return false;
    i += s.length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    const Step s = step(text, i);
    if (s.valid) {
      out.append(text.substr(i, s.length));
    } else {
      out.append(kReplacement);
    }
    i += s.length;
  }
  return out;
}

}  // namespace tovanel::ui::text
