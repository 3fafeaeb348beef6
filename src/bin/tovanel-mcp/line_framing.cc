/*
 * Turns one input line into a message text by dropping its line end, and describes the first place
 * where a text stops being valid UTF-8, using the UTF-8 helpers in base.
 */
#include "bin/tovanel-mcp/line_framing.h"

#include "base/utf8.h"

namespace tovanel::mcp {

std::string_view strip_line_end(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::optional<std::string> utf8_error(std::string_view text) {
  const std::size_t index = base::valid_utf8_prefix(text);
  if (index == text.size()) return std::nullopt;
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const base::Utf8Sequence bad = base::read_utf8_sequence(begin + index, begin + text.size());
  // Only the first bad sequence is described; one cut off by the end of the text is reported as
  // incomplete, without a length.
  if (bad.status == base::Utf8Status::truncated) {
    return "incomplete UTF-8 sequence at index " + std::to_string(index);
  }
  return "invalid UTF-8 sequence of " + std::to_string(bad.length) +
         (bad.length == 1 ? " byte" : " bytes") + " at index " + std::to_string(index);
}

}  // namespace tovanel::mcp
