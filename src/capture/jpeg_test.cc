/*
 * Checks fitJpeg on noise from a fixed seed: the image is returned unchanged when it fits, halved
 * in each direction for half the bytes, and refused when no scale fits.
 */
#include "capture/jpeg.h"

#include <gtest/gtest.h>

#include <random>

namespace db {
namespace {

// Noise compresses badly: a large image of it makes a large JPEG.
std::vector<uint8_t> noiseJpeg(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  std::mt19937 rng(7);
  for (auto& p : pixels) p = static_cast<uint8_t>(rng());
  return encodeJpeg(pixels.data(), width, height, width * 4);
}

TEST(FitJpeg, KeepsAnImageThatFitsAndHalvesOneThatDoesNot) {
  auto jpeg = noiseJpeg(1200, 800);
  ASSERT_GT(jpeg.size(), 400000u);
  int w = 0, h = 0;
  EXPECT_EQ(fitJpeg(jpeg, jpeg.size(), w, h), jpeg);
  EXPECT_EQ(w, 1200);
  EXPECT_EQ(h, 800);
  auto smaller = fitJpeg(jpeg, jpeg.size() / 2, w, h);
  ASSERT_FALSE(smaller.empty());
  EXPECT_LE(smaller.size(), jpeg.size() / 2);
  EXPECT_EQ(w, 600);
  EXPECT_EQ(h, 400);
  EXPECT_TRUE(fitJpeg(jpeg, 100, w, h).empty());
  // Three bytes are well under the limit, yet the result is empty because they do not decode.
  EXPECT_TRUE(fitJpeg({1, 2, 3}, 1000, w, h).empty());
}

}  // namespace
}  // namespace db
