#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tovanel::package::artwork {

// Where a picture of a given size lands inside a square icon.
struct Placement {
  std::uint32_t x = 0;  // left column of the picture in the square
  std::uint32_t y = 0;  // top row of the picture in the square
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const Placement&, const Placement&) = default;
};

// Fits a `width` x `height` picture (both at least 1) into a `size` x `size`
// square keeping its aspect ratio: scale s = min(size / width, size / height)
// in double precision, new edges round(edge * s) but at least 1, placed at
// ((size - new width) / 2, (size - new height) / 2) rounded down.
[[nodiscard]] Placement fit_in_square(std::uint32_t width, std::uint32_t height,
                                      std::uint32_t size);

// Resizes 8-bit straight-alpha RGBA pictures from one size to another with a
// separable triangle filter: each output pixel is the weighted mean of the
// input pixels whose centres lie within one output pixel (or one input
// pixel, when enlarging) of its centre, weighted by distance. Colours are
// averaged premultiplied by alpha, so fully transparent pixels lend no
// colour to their neighbours, and pixels that come out fully transparent are
// 0, 0, 0, 0. Resizing to the same size returns the input unchanged apart
// from that. The weights depend only on the sizes, so one resampler serves
// any number of pictures of that size.
class TriangleResampler {
 public:
  // All four edges must be at least 1.
  TriangleResampler(std::uint32_t from_width, std::uint32_t from_height, std::uint32_t to_width,
                    std::uint32_t to_height);

  // `rgba` holds from_width x from_height pixels, rows top to bottom; the
  // result holds to_width x to_height pixels in the same layout. Input of
  // any other length gives an empty result.
  [[nodiscard]] std::vector<std::uint8_t> resample(std::span<const std::uint8_t> rgba) const;

 private:
  // The input pixels contributing to one output pixel along one axis.
  struct Taps {
    std::uint32_t first = 0;
    std::vector<float> weights;  // sum to 1
  };

  [[nodiscard]] static std::vector<Taps> axis_taps(std::uint32_t from, std::uint32_t to);

  std::uint32_t from_width_;
  std::uint32_t from_height_;
  std::uint32_t to_width_;
  std::uint32_t to_height_;
  std::vector<Taps> columns_;
  std::vector<Taps> rows_;
};

}  // namespace tovanel::package::artwork
