/*
 * Holds the colours and metrics a text editor paints with. for_theme fills the colours from a
 * palette, and the defaulted equality lets the editor skip unchanged styles.
 */
#pragma once

#include <optional>

#include "desktop/style/color.h"
#include "runtime/palette.h"

namespace tovanel::desktop::text_editor {

// The editor's colours and metrics, derived from a palette.
struct TextEditorStyle {
  // When empty, the right padding equals padding.
  std::optional<float> padding_right;
  // When empty, no shadow is painted.
  std::optional<Hsla> shadow;
  Hsla background;
  Hsla border_color;
  Hsla focus_ring_color;
  Hsla text_color;
  Hsla placeholder_color;
  Hsla selection_color;
  Hsla inactive_selection_color;
  Hsla caret_color;
  Hsla composition_underline_color;
  float font_size = 11;
  float line_height = 16;
  float padding = 4;
  float corner_radius = 1;
  float border_width = 0.5f;
  float focus_ring_width = 2;

  [[nodiscard]] static TextEditorStyle for_theme(const runtime::Palette& palette);

  friend bool operator==(const TextEditorStyle&, const TextEditorStyle&) = default;
};

}  // namespace tovanel::desktop::text_editor
