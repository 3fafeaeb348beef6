/*
 * Makes and reads back the short texts a person carries between devices. Every random draw comes
 * from fill_random through random_below, which rejects values so that each digit or symbol is
 * equally likely. Sign-in codes are zero-padded decimal draws. Recovery secrets and device codes
 * use grouped over one 32-symbol alphabet. The two canonical_ readers accept look-alike letters
 * through symbol, and refuse any text whose length or group shape differs.
 */
#include "service/account/account_codes.h"

#include <array>
#include <cstdint>

#include "service/base/random_ids.h"

namespace tovanel::service::account_codes {

namespace {

// Digits and upper-case letters without I, L, O and U. Each symbol carries 5 bits, so 24 symbols
// give 120 bits and 16 give 80.
constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
static_assert(kAlphabet.size() == 32);

// The limit is the largest multiple of bound not above UINT32_MAX. For bound 32 it is 2^32 - 32.
// For 100,000,000 it is 4,200,000,000, which is 42 full cycles of the modulus. The bound must be
// nonzero.
std::uint32_t random_below(std::uint32_t bound) {
  // Rejection keeps every value equally likely.
  const std::uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  for (;;) {
    std::array<std::uint8_t, 4> b{};
    fill_random(b);
    // Builds a 32-bit value from the four random bytes, most significant first.
    const std::uint32_t v = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                            (std::uint32_t{b[2]} << 8) | b[3];
    if (v < limit) return v % bound;
  }
}

// Puts a dash before every fourth symbol after the first, so 24 symbols give six groups and 16
// give four. With lower set, only letters change; digits stay as they are.
std::string grouped(std::size_t symbols, bool lower) {
  std::string out;
  for (std::size_t i = 0; i < symbols; ++i) {
    if (i > 0 && i % 4 == 0) out += '-';
    char c = kAlphabet[random_below(32)];
    if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out += c;
  }
  return out;
}

// The symbol `c` stands for, upper case; '\0' when none.
char symbol(char c) {
  // Lower case is folded first, so 'o', 'i' and 'l' also map to their digits.
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c == 'O') return '0';
  if (c == 'I' || c == 'L') return '1';
  return kAlphabet.find(c) != std::string_view::npos ? c : '\0';
}

}  // namespace

std::string sign_in_code() {
  // Pads to eight digits with leading zeros; for example, a draw of 4521 gives "00004521". The
  // draw is at most 99,999,999, so the padding count never goes negative.
  std::string code = std::to_string(random_below(100'000'000));
  return std::string(8 - code.size(), '0') + code;
}

std::string recovery_secret() {
  return grouped(kSecretSymbols, false);
}

// Spaces, tabs and dashes are skipped wherever they appear, so both ungrouped and oddly grouped
// input are read. A 25th symbol is refused as soon as it is seen, and an empty or short text fails
// the final length check.
std::optional<std::string> canonical_secret(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '-' || c == '\t') continue;
    const char s = symbol(c);
    if (s == '\0' || out.size() == kSecretSymbols) return std::nullopt;
    out += s;
  }
  if (out.size() != kSecretSymbols) return std::nullopt;
  return out;
}

std::string device_code() {
  return std::string(kDeviceCodePrefix) + grouped(16, true);
}

std::optional<std::string> canonical_device_code(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // "tnd1-" and four groups of four separated by dashes.
  if (text.size() != kDeviceCodePrefix.size() + 19) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // The whole text, prefix included, is lower-cased before the prefix is compared, so "TND1-" is
    // also accepted.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out += c;
  }
  if (!out.starts_with(kDeviceCodePrefix)) return std::nullopt;
  // Counted from after the prefix, positions 4, 9 and 14 must be dashes. Every other character
  // must be readable as an alphabet symbol.
  for (std::size_t i = kDeviceCodePrefix.size(); i < out.size(); ++i) {
    const std::size_t at = i - kDeviceCodePrefix.size();
    const bool dash = at % 5 == 4;
    if (dash ? out[i] != '-' : symbol(out[i]) == '\0') return std::nullopt;
  }
  return out;
}

}  // namespace tovanel::service::account_codes
