/*
 * Builds an editor style from a palette by taking a fixed palette slot for each colour. All
 * metrics, and padding_right, keep the struct's defaults.
 */
#include "desktop/widgets/text_editor/style.h"

namespace tovanel::desktop::text_editor {

TextEditorStyle TextEditorStyle::for_theme(const runtime::Palette& palette) {
  const auto slot = [&](std::size_t i) { return Hsla::from_rgba(palette.slots[i]); };
  TextEditorStyle style;
  const Hsla shadow = slot(25);
  // The shadow keeps the slot's colour at 87% of its alpha, so an alpha of 0.8 becomes about 0.70.
  style.shadow = shadow.with_alpha(shadow.a * 0.87f);
  style.background = slot(2);
  style.border_color = slot(8);
  style.focus_ring_color = slot(9);
  style.text_color = slot(5);
  style.placeholder_color = slot(7);
  style.selection_color = slot(10);
  style.inactive_selection_color = slot(22);
  style.caret_color = slot(5);
  style.composition_underline_color = slot(5);
  return style;
}

}  // namespace tovanel::desktop::text_editor
