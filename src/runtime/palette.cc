#include "runtime/palette.h"

namespace tovanel::runtime {

const Palette::Slots& Palette::defaults() {
  // Slots without a renderer of their own are still carried, so an app that
  // sets them gets them back unchanged.
  static constexpr Slots kDefaults = {
      0xecececffu,  // 0
      0xecececffu,  // 1
      0xffffffffu,  // 2  control and text field background
      0xf5f5f5ffu,  // 3  control background, hovered or pressed
      0xffffff03u,  // 4  control background, disabled
      0x000000ccu,  // 5  text, control label, field text and caret
      0x00000080u,  // 6  secondary text
      0x00000066u,  // 7  disabled label, field placeholder
      0x0000004du,  // 8  control outline, field border
      0x00000099u,  // 9  field focus ring
      0xc2d8ffffu,  // 10 field selection, focused
      0x000000ccu,  // 11
      0x6b6b6bffu,  // 12 primary button background
      0x555555ffu,  // 13 primary button background, hovered or pressed
      0xffffffffu,  // 14 primary button label
      0xec4000ffu,  // 15 destructive button background
      0xcb2c00ffu,  // 16 destructive button background, hovered or pressed
      0xffffffffu,  // 17 destructive button label
      0xf1f1f1ffu,  // 18
      0x0000004du,  // 19
      0x6f6f6fffu,  // 20 session rows
      0xffffffffu,  // 21 selected or pressed session row label
      0x0000001au,  // 22 field selection, unfocused
      0x000000ccu,  // 23
      0x00000033u,  // 24
      0x00000026u,  // 25 control and field shadow
      0x5d0000bfu,  // 26 control focus indication
  };
  return kDefaults;
}

}  // namespace tovanel::runtime
