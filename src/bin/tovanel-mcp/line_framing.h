// What turns the bytes of one input line into a message text, and the two
// conditions that make the input unusable as a whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovanel::mcp {

// The largest message, after its line end is dropped.
inline constexpr std::size_t kMaxMessage = 4 * 1024 * 1024;
// The most bytes one read of a line takes: a largest message plus "\r\n".
// A longer line is cut here, and the cut line is still too long after
// framing, so one size test catches both.
inline constexpr std::size_t kLineLimit = kMaxMessage + 2;

inline constexpr std::string_view kTooLong = "MCP message exceeds 4 MiB";

// Drops a final "\n", then a final "\r" (a lone "\r" without "\n" is also
// dropped: a last line may end without "\n").
[[nodiscard]] std::string_view strip_line_end(std::string_view line);

// Where a text stops being UTF-8, described with the byte index at which
// the bad sequence starts: "invalid UTF-8 sequence of N byte(s) at index
// I" or "incomplete UTF-8 sequence at index I" (the text ends inside a
// sequence). Overlong forms, surrogates and code points above U+10FFFF are
// invalid. nullopt when the whole text is valid.
[[nodiscard]] std::optional<std::string> utf8_error(std::string_view text);

}  // namespace tovanel::mcp
