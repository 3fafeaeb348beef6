// Lowercase hexadecimal text for the bytes the service keeps or shows
// (digests, keys, cursors). Plain functions; nothing here keeps state.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tovanel::service {

// Two lowercase hexadecimal digits per byte.
[[nodiscard]] std::string hex(std::span<const std::uint8_t> bytes);
// Exactly 2 * out.size() lowercase hexadecimal digits, or false (out is
// then partly written).
[[nodiscard]] bool unhex(std::string_view text, std::span<std::uint8_t> out);

}  // namespace tovanel::service
