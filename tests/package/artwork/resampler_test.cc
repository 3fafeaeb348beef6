#include "package/artwork/resampler.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace tovanel::package::artwork {
namespace {

struct FitCase {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t size;
  Placement expected;
};

TEST(FitInSquare, ScalesToTheLongerEdgeAndCentresWithTheRemainderDropped) {
  const FitCase cases[] = {
      {100, 50, 48, {0, 12, 48, 24}},
      {50, 100, 48, {12, 0, 24, 48}},
      {48, 48, 48, {0, 0, 48, 48}},
      {1, 1, 120, {0, 0, 120, 120}},  // enlarged
      {3, 2, 120, {0, 20, 120, 80}},
      {45, 48, 48, {1, 0, 45, 48}},    // 3 spare columns: 1 left, 2 right
      {47, 48, 48, {0, 0, 47, 48}},    // 1 spare column goes right
      {7, 5, 48, {0, 7, 48, 34}},      // 34.29 rounds down
      {100, 33, 48, {0, 16, 48, 16}},  // 15.84 rounds up
      {512, 1, 48, {0, 23, 48, 1}},    // 0.09 would vanish: kept at 1
      {1, 512, 120, {59, 0, 1, 120}},
      {512, 512, 120, {0, 0, 120, 120}},
  };
  for (const FitCase& c : cases) {
    EXPECT_EQ(fit_in_square(c.width, c.height, c.size), c.expected)
        << c.width << " x " << c.height << " at " << c.size;
  }
}

std::vector<std::uint8_t> pixels(std::initializer_list<std::array<std::uint8_t, 4>> list) {
  std::vector<std::uint8_t> bytes;
  for (const auto& pixel : list) bytes.insert(bytes.end(), pixel.begin(), pixel.end());
  return bytes;
}

TEST(TriangleResampler, SameSizeKeepsEveryVisiblePixel) {
  std::vector<std::uint8_t> picture;
  for (int i = 0; i < 5 * 3; ++i) {
    picture.insert(picture.end(),
                   {static_cast<std::uint8_t>(i * 17), static_cast<std::uint8_t>(255 - i),
                    static_cast<std::uint8_t>(i * 5), static_cast<std::uint8_t>(1 + i * 18)});
  }
  EXPECT_EQ(TriangleResampler(5, 3, 5, 3).resample(picture), picture);
}

TEST(TriangleResampler, UniformColourSurvivesShrinkingAndEnlarging) {
  const std::vector<std::uint8_t> colour = {10, 200, 30, 255};
  std::vector<std::uint8_t> picture;
  for (int i = 0; i < 100 * 50; ++i) picture.insert(picture.end(), colour.begin(), colour.end());

  for (const auto& [to_width, to_height] :
       {std::pair{48u, 24u}, std::pair{120u, 60u}, std::pair{1u, 1u}}) {
    const auto result = TriangleResampler(100, 50, to_width, to_height).resample(picture);
    ASSERT_EQ(result.size(), std::size_t{to_width} * to_height * 4);
    for (std::size_t p = 0; p < result.size(); p += 4) {
      ASSERT_EQ(std::vector<std::uint8_t>(result.begin() + p, result.begin() + p + 4), colour)
          << "pixel " << p / 4 << " at " << to_width << " x " << to_height;
    }
  }
}

TEST(TriangleResampler, WeightsPixelsByDistance) {
  const auto black_white = pixels({{0, 0, 0, 255}, {255, 255, 255, 255}});
  // Halving averages both pixels evenly.
  EXPECT_EQ(TriangleResampler(2, 1, 1, 1).resample(black_white), pixels({{128, 128, 128, 255}}));
  // Doubling: the outer pixels sit a quarter pixel from the input centres,
  // which the triangle clamps to the edge; the inner ones blend 3:1.
  EXPECT_EQ(
      TriangleResampler(2, 1, 4, 1).resample(black_white),
      pixels({{0, 0, 0, 255}, {64, 64, 64, 255}, {191, 191, 191, 255}, {255, 255, 255, 255}}));
  // The same along the other axis.
  EXPECT_EQ(
      TriangleResampler(1, 2, 1, 4).resample(black_white),
      pixels({{0, 0, 0, 255}, {64, 64, 64, 255}, {191, 191, 191, 255}, {255, 255, 255, 255}}));
}

TEST(TriangleResampler, TransparentPixelsLendNoColour) {
  // Straight-alpha averaging would turn the edge of a red shape green-brown.
  const auto red_and_clear_green = pixels({{255, 0, 0, 255}, {0, 255, 0, 0}});
  EXPECT_EQ(TriangleResampler(2, 1, 1, 1).resample(red_and_clear_green),
            pixels({{255, 0, 0, 128}}));
  // Fully transparent results are all zero, whatever colour they had.
  EXPECT_EQ(TriangleResampler(2, 1, 1, 1).resample(pixels({{9, 8, 7, 0}, {6, 5, 4, 0}})),
            pixels({{0, 0, 0, 0}}));
}

TEST(TriangleResampler, RefusesInputOfTheWrongLength) {
  EXPECT_TRUE(TriangleResampler(2, 2, 1, 1).resample(pixels({{1, 2, 3, 4}})).empty());
}

}  // namespace
}  // namespace tovanel::package::artwork
