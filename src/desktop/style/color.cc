/*
 * Converts packed 0xRRGGBBAA palette values to QColor, either directly or through HSL, and scales
 * a colour's alpha.
 */
#include "desktop/style/color.h"

#include <algorithm>
#include <cmath>

namespace tovanel::desktop {

Hsla Hsla::from_rgba(std::uint32_t rgba) noexcept {
  const float r = static_cast<float>((rgba >> 24) & 0xff) / 255.0f;
  const float g = static_cast<float>((rgba >> 16) & 0xff) / 255.0f;
  const float b = static_cast<float>((rgba >> 8) & 0xff) / 255.0f;
  const float a = static_cast<float>(rgba & 0xff) / 255.0f;
  const float max = std::max({r, g, b});
  const float min = std::min({r, g, b});
  const float l = (max + min) / 2.0f;
  // Grey has no hue or saturation; for example, 0x808080ff gives l of about 0.502.
  if (max == min) return {0.0f, 0.0f, l, a};
  const float d = max - min;
  const float s = l > 0.5f ? d / (2.0f - max - min) : d / (max + min);
  float h = 0;
  if (max == r) {
    // Adding 6 keeps the hue non-negative: magenta 0xff00ffff gives -1 + 6 = 5, which becomes 5/6
    // below.
    h = (g - b) / d + (g < b ? 6.0f : 0.0f);
  } else if (max == g) {
    h = (b - r) / d + 2.0f;
  } else {
    h = (r - g) / d + 4.0f;
  }
  h /= 6.0f;
  // Guards against a float result that lands at a full turn.
  if (h >= 1.0f) h -= 1.0f;
  return {h, s, l, a};
}

QColor Hsla::to_qcolor() const {
  // Each field is clamped because the fields are public and with_alpha accepts any float.
  return QColor::fromHslF(std::clamp(h, 0.0f, 1.0f), std::clamp(s, 0.0f, 1.0f),
                          std::clamp(l, 0.0f, 1.0f), std::clamp(a, 0.0f, 1.0f));
}

QColor rgba_color(std::uint32_t rgba) {
  return QColor(static_cast<int>((rgba >> 24) & 0xff), static_cast<int>((rgba >> 16) & 0xff),
                static_cast<int>((rgba >> 8) & 0xff), static_cast<int>(rgba & 0xff));
}

QColor scale_alpha(QColor color, qreal factor) {
  // For example, alpha 0.8 times 2 clamps to 1.
  color.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * factor, 0.0, 1.0)));
  return color;
}

}  // namespace tovanel::desktop
