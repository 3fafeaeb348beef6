#include "package/artwork/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tovanel::package::artwork {

Placement fit_in_square(std::uint32_t width, std::uint32_t height, std::uint32_t size) {
  const double scale = std::min(static_cast<double>(size) / static_cast<double>(width),
                                static_cast<double>(size) / static_cast<double>(height));
  // The smaller ratio keeps both edges within the square, so rounding can at
  // most reach `size`; the clamp only guards against a zero edge for very
  // thin pictures.
  const auto scaled = [scale, size](std::uint32_t edge) {
    const double rounded = std::round(static_cast<double>(edge) * scale);
    return std::clamp(static_cast<std::uint32_t>(rounded), std::uint32_t{1}, size);
  };
  Placement placement;
  placement.width = scaled(width);
  placement.height = scaled(height);
  placement.x = (size - placement.width) / 2;
  placement.y = (size - placement.height) / 2;
  return placement;
}

TriangleResampler::TriangleResampler(std::uint32_t from_width, std::uint32_t from_height,
                                     std::uint32_t to_width, std::uint32_t to_height)
    : from_width_(from_width),
      from_height_(from_height),
      to_width_(to_width),
      to_height_(to_height),
      columns_(axis_taps(from_width, to_width)),
      rows_(axis_taps(from_height, to_height)) {}

std::vector<TriangleResampler::Taps> TriangleResampler::axis_taps(std::uint32_t from,
                                                                  std::uint32_t to) {
  const double ratio = static_cast<double>(from) / static_cast<double>(to);
  // When shrinking, the triangle widens to cover every input pixel that
  // falls under the output pixel; otherwise small pictures would alias.
  const double scale = std::max(ratio, 1.0);
  std::vector<Taps> taps(to);
  for (std::uint32_t i = 0; i < to; ++i) {
    const double centre = (static_cast<double>(i) + 0.5) * ratio;
    const auto first = static_cast<std::uint32_t>(std::max(0.0, std::floor(centre - scale)));
    const auto end =
        static_cast<std::uint32_t>(std::min(static_cast<double>(from), std::ceil(centre + scale)));
    std::vector<double> weights;
    double total = 0.0;
    for (std::uint32_t j = first; j < end; ++j) {
      const double distance = std::abs((static_cast<double>(j) + 0.5 - centre) / scale);
      const double weight = std::max(0.0, 1.0 - distance);
      weights.push_back(weight);
      total += weight;
    }
    // The input pixel nearest the centre is at most half a pixel away and the
    // triangle reaches at least one pixel, so `total` is positive.
    Taps& tap = taps[i];
    tap.first = first;
    tap.weights.reserve(weights.size());
    for (const double weight : weights) tap.weights.push_back(static_cast<float>(weight / total));
  }
  return taps;
}

std::vector<std::uint8_t> TriangleResampler::resample(std::span<const std::uint8_t> rgba) const {
  if (rgba.size() != static_cast<std::size_t>(from_width_) * from_height_ * 4) return {};
  // Premultiply once so that both passes average what is actually visible.
  std::vector<float> source(static_cast<std::size_t>(from_width_) * from_height_ * 4);
  for (std::size_t p = 0; p < source.size(); p += 4) {
    const float alpha = static_cast<float>(rgba[p + 3]) / 255.0f;
    source[p] = static_cast<float>(rgba[p]) * alpha;
    source[p + 1] = static_cast<float>(rgba[p + 1]) * alpha;
    source[p + 2] = static_cast<float>(rgba[p + 2]) * alpha;
    source[p + 3] = static_cast<float>(rgba[p + 3]);
  }

  // Horizontal pass: from_height rows of to_width pixels.
  std::vector<float> across(static_cast<std::size_t>(to_width_) * from_height_ * 4, 0.0f);
  for (std::uint32_t y = 0; y < from_height_; ++y) {
    const float* in_row = source.data() + static_cast<std::size_t>(y) * from_width_ * 4;
    float* out_row = across.data() + static_cast<std::size_t>(y) * to_width_ * 4;
    for (std::uint32_t x = 0; x < to_width_; ++x) {
      const Taps& tap = columns_[x];
      float* out = out_row + static_cast<std::size_t>(x) * 4;
      for (std::size_t k = 0; k < tap.weights.size(); ++k) {
        const float* in = in_row + (static_cast<std::size_t>(tap.first) + k) * 4;
        for (int c = 0; c < 4; ++c) out[c] += in[c] * tap.weights[k];
      }
    }
  }

  // Vertical pass, then back to straight alpha.
  std::vector<std::uint8_t> result(static_cast<std::size_t>(to_width_) * to_height_ * 4, 0);
  for (std::uint32_t y = 0; y < to_height_; ++y) {
    const Taps& tap = rows_[y];
    for (std::uint32_t x = 0; x < to_width_; ++x) {
      float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      for (std::size_t k = 0; k < tap.weights.size(); ++k) {
        const float* in =
            across.data() + ((static_cast<std::size_t>(tap.first) + k) * to_width_ + x) * 4;
        for (int c = 0; c < 4; ++c) sum[c] += in[c] * tap.weights[k];
      }
      std::uint8_t* out = result.data() + (static_cast<std::size_t>(y) * to_width_ + x) * 4;
      const float alpha = std::clamp(std::round(sum[3]), 0.0f, 255.0f);
      if (alpha == 0.0f) continue;  // invisible pixels stay 0, 0, 0, 0
      // Divide by the unrounded alpha so that opaque and uniform areas come
      // back exactly; the clamp absorbs float error at the extremes.
      const float unpremultiply = 255.0f / sum[3];
      for (int c = 0; c < 3; ++c) {
        out[c] =
            static_cast<std::uint8_t>(std::clamp(std::round(sum[c] * unpremultiply), 0.0f, 255.0f));
      }
      out[3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return result;
}

}  // namespace tovanel::package::artwork
