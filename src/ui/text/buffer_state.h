#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ui/text/selection.h"

namespace tovanel::ui::text {

// A full copy of a buffer's visible state: what undo and redo restore.
struct BufferState {
  std::string text;
  std::vector<Selection> selections;
  std::size_t primary = 0;

  friend bool operator==(const BufferState&, const BufferState&) = default;
};

}  // namespace tovanel::ui::text
