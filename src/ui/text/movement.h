#pragma once

#include <cstdint>

namespace tovanel::ui::text {

// Where a caret goes for one movement command. The numeric values are stable.
enum class Movement : std::uint8_t {
  PreviousGrapheme = 0,
  NextGrapheme = 1,
  PreviousWord = 2,
  NextWord = 3,
  LineStart = 4,  // just after the last line feed before the offset, or 0
  LineEnd = 5,    // the first line feed at or after the offset, or the end
  DocumentStart = 6,
  DocumentEnd = 7,
};

// Whether a movement moves the carets or extends the selections.
enum class SelectionMode : std::uint8_t { Move, Extend };

// What one delete command removes from each caret.
enum class DeleteUnit : std::uint8_t { Grapheme, Word };

// Which side of each caret a delete command removes.
enum class Direction : std::uint8_t { Backward, Forward };

}  // namespace tovanel::ui::text
