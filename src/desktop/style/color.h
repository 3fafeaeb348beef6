#pragma once

#include <QColor>
#include <cstdint>

namespace tovanel::desktop {

// A colour as hue, saturation, lightness and alpha, each in [0, 1]; hue is a
// fraction of a full turn in [0, 1).
struct Hsla {
  float h = 0;
  float s = 0;
  float l = 0;
  float a = 0;

  // From a palette value 0xRRGGBBAA, with the standard RGB-to-HSL formulas.
  [[nodiscard]] static Hsla from_rgba(std::uint32_t rgba) noexcept;
  [[nodiscard]] Hsla with_alpha(float alpha) const noexcept { return {h, s, l, alpha}; }
  [[nodiscard]] QColor to_qcolor() const;

  friend bool operator==(const Hsla&, const Hsla&) = default;
};

// A palette value 0xRRGGBBAA as a QColor.
[[nodiscard]] QColor rgba_color(std::uint32_t rgba);

// `color` with its alpha multiplied by `factor`.
[[nodiscard]] QColor scale_alpha(QColor color, qreal factor);

}  // namespace tovanel::desktop
