// The word-at-a-time validator against a plain decoder written from the
// definition: both must agree on the longest well-formed prefix, and reading
// the sequence there must report exactly what the decoder finds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"

namespace {

#define REQUIRE(condition)                                                            \
  do {                                                                                \
    if (!(condition)) {                                                               \
      std::fprintf(stderr, "invariant failed: %s (line %d)\n", #condition, __LINE__); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

// The length of the well-formed sequence at `i`, or 0: decode the scalar
// value, then refuse overlong forms, surrogates and values past U+10FFFF.
std::size_t reference_length(const std::uint8_t* data, std::size_t size, std::size_t i) {
  const std::uint8_t lead = data[i];
  std::size_t length = 0;
  std::uint32_t value = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07;
  } else {
    return 0;
  }
  if (size - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((data[i + k] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (data[i + k] & 0x3F);
  }
  constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length]) return 0;
  if (value >= 0xD800 && value <= 0xDFFF) return 0;
  if (value > 0x10FFFF) return 0;
  return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovanel::base;
  std::size_t prefix = 0;
  while (prefix < size) {
    const std::size_t n = reference_length(data, size, prefix);
    if (n == 0) break;
    prefix += n;
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  REQUIRE(valid_utf8_prefix(text) == prefix);
  REQUIRE(is_valid_utf8(text) == (prefix == size));
  if (prefix < size) {
    const Utf8Sequence bad = read_utf8_sequence(data + prefix, data + size);
    REQUIRE(bad.status != Utf8Status::valid);
    REQUIRE(bad.length >= 1 && bad.length <= size - prefix);
    // Truncation is only reported where the text ends.
    REQUIRE(bad.status != Utf8Status::truncated || bad.length == size - prefix);
  }
  return 0;
}
