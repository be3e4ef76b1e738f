#include "platform/linux/pixels.h"

#include <gtest/gtest.h>

#include "platform/halving.h"

namespace db::pixels {
namespace {

uint32_t at(const Image& img, int x, int y) {
  return *reinterpret_cast<const uint32_t*>(img.pixels->data() + size_t(y) * img.stride + size_t(x) * 4);
}

TEST(Pixels, ReusesTheSpareBufferOnlyWhenNobodyHoldsIt) {
  std::shared_ptr<std::vector<uint8_t>> spare;
  Image a = makeImage(4, 4, spare);
  Image b = makeImage(4, 4, spare);
  EXPECT_NE(a.pixels, b.pixels);  // a still holds its buffer
  auto* held = b.pixels.get();
  // Both images must let go first. The second makeImage put b's buffer in spare, so that is the
  // one to come back.
  a = Image{};
  b = Image{};
  // Needs 24 bytes, which fit in the 64 allocated for 4 x 4.
  Image c = makeImage(2, 3, spare);
  EXPECT_EQ(c.pixels.get(), held);
  EXPECT_EQ(c.pixels->size(), 2u * 3u * 4u);
}

TEST(Pixels, CopiesRowsOpaqueAndClipped) {
  std::shared_ptr<std::vector<uint8_t>> spare;
  Image img = makeImage(3, 2, spare);
  uint32_t src[2][2] = {{0x00112233, 0x00445566}, {0x00778899, 0x00AABBCC}};
  // At (2, 1) in a 3 x 2 image only the first source pixel lands inside.
  copyRows(img, 2, 1, reinterpret_cast<uint8_t*>(src), 8, 2, 2, false);
  EXPECT_EQ(at(img, 2, 1), 0xFF112233u);  // only the part inside is written
  EXPECT_EQ(at(img, 0, 0), 0u);
  uint32_t argb[1] = {0x80402010};
  copyRows(img, 0, 0, reinterpret_cast<uint8_t*>(argb), 4, 1, 1, true);
  EXPECT_EQ(at(img, 0, 0), 0x80402010u);
}

TEST(Pixels, DrawsPremultipliedPixelsOver) {
  std::shared_ptr<std::vector<uint8_t>> spare;
  Image img = makeImage(2, 1, spare);
  uint32_t white[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  copyRows(img, 0, 0, reinterpret_cast<uint8_t*>(white), 8, 2, 1, false);
  unsigned long cursor[3] = {0xFF000000ul, 0x80000000ul, 0xFF0000FFul};  // black, half black, blue
  drawOver(img, -1, 0, cursor, 3, 1);                                    // the first pixel falls outside
  EXPECT_EQ(at(img, 0, 0), 0xFF7F7F7Fu);
  // Opaque blue leaves the white beneath it a weight of 0.
  EXPECT_EQ(at(img, 1, 0), 0xFF0000FFu);
}

// Rows of varied pixels, as a grab gives them (no alpha byte).
std::vector<uint32_t> noise(int width, int height) {
  std::vector<uint32_t> px(size_t(width) * height);
  uint32_t v = 12345;
  for (auto& p : px) p = (v = v * 1103515245u + 12345u) >> 8;
  return px;
}

TEST(Pixels, CopiesWithTheHalfThatThePixelsGiveEvenUnderThePointer) {
  std::shared_ptr<std::vector<uint8_t>> spare;
  SpareBuffers spareHalf;
  const int w = 40, h = 44;  // more rows than two bands, not a whole number of bands
  auto src = noise(w, h);
  Image img = makeImage(w, h, spare);
  copyRowsHalving(img, reinterpret_cast<uint8_t*>(src.data()), w * 4, false, spareHalf);
  ASSERT_TRUE(img.half);
  std::vector<unsigned long> cursor(5 * 7, 0xC0402010ul);
  drawOver(img, 13, 29, cursor.data(), 5, 7);  // odd rows and columns, past the last band's start
  Image expected = makeImage(w / 2, h / 2, spare);
  halveRows(img, expected, 0, h / 2);
  ASSERT_EQ(img.half->width, w / 2);
  ASSERT_EQ(img.half->height, h / 2);
  EXPECT_EQ(*img.half->pixels, *expected.pixels);
  // Its half too, as far as the sizes stay even (10x11: no further).
  ASSERT_TRUE(img.half->half);
  Image quarter = makeImage(w / 4, h / 4, spare);
  halveRows(expected, quarter, 0, h / 4);
  EXPECT_EQ(*img.half->half->pixels, *quarter.pixels);
  EXPECT_FALSE(img.half->half->half);
  // The copy itself is what copyRows makes, opaque or with the grab's alpha.
  for (bool hasAlpha : {false, true}) {
    Image halving = makeImage(w, h, spare), plain = makeImage(w, h, spare);
    copyRowsHalving(halving, reinterpret_cast<uint8_t*>(src.data()), w * 4, hasAlpha, spareHalf);
    copyRows(plain, 0, 0, reinterpret_cast<uint8_t*>(src.data()), w * 4, w, h, hasAlpha);
    EXPECT_EQ(*halving.pixels, *plain.pixels) << hasAlpha;
  }

  // Odd sizes have no exact half; the copy is the same.
  Image odd = makeImage(w - 1, h, spare);
  copyRowsHalving(odd, reinterpret_cast<uint8_t*>(src.data()), w * 4, false, spareHalf);
  EXPECT_FALSE(odd.half);
  EXPECT_EQ(at(odd, 5, 30), 0xFF000000u | src[30 * w + 5]);
}

TEST(Pixels, ScalesToTheAskedSize) {
  std::shared_ptr<std::vector<uint8_t>> spare;
  Image img = makeImage(4, 2, spare);
  // One uniform colour keeps the expected result independent of how the filter weighs neighbouring
  // pixels.
  std::fill(img.pixels->begin(), img.pixels->end(), 0xFF);
  Image half = scaled(img, 2, 1);
  EXPECT_EQ(half.width, 2);
  EXPECT_EQ(half.height, 1);
  EXPECT_EQ(at(half, 1, 0), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace db::pixels
