#include "capture/downscale.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace db {
namespace {

// A surface of premultiplied pixels with random colours and alpha.
cairo_surface_t* noise(int w, int h, unsigned seed) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  std::mt19937 rng(seed);
  uint8_t* data = cairo_image_surface_get_data(s);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * cairo_image_surface_get_stride(s));
    for (int x = 0; x < w; ++x) {
      uint32_t a = rng() % 3 ? 255 : rng() & 255;
      row[x] = a << 24 | (rng() % (a + 1)) << 16 | (rng() % (a + 1)) << 8 | rng() % (a + 1);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// The rows of a surface's pixels, without the padding at their ends.
std::vector<uint8_t> pixelsOf(cairo_surface_t* s) {
  cairo_surface_flush(s);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  std::vector<uint8_t> out;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = cairo_image_surface_get_data(s) + static_cast<size_t>(y) * cairo_image_surface_get_stride(s);
    out.insert(out.end(), row, row + 4 * w);
  }
  return out;
}

// The halving's pixels are the bilinear filter's at half size, to the bit,
// whatever the width (the vector loop's tail included).
TEST(Downscale, HalvingGivesTheBilinearFiltersPixels) {
  for (auto [w, h] : std::vector<std::pair<int, int>>{{1920, 1080}, {38, 22}, {2, 2}, {14, 6}}) {
    cairo_surface_t* from = noise(w, h, static_cast<unsigned>(w * h));
    cairo_surface_t* viaFilter = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w / 2, h / 2);
    cairo_surface_t* halved = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w / 2, h / 2);
    paintScaled(from, viaFilter);
    paintHalved(from, halved);
    EXPECT_TRUE(pixelsOf(viaFilter) == pixelsOf(halved)) << w << "x" << h;
    for (auto* s : {from, viaFilter, halved}) cairo_surface_destroy(s);
  }
}

// The halvings made together, row by row down the levels, give what making
// them one after the other gives: a 1920x1080 capture to a 64-wide thumbnail
// (three exact halvings, then one of an odd height) and to 500 wide.
TEST(Downscale, HalvingsMadeTogetherAreTheStepwiseHalvings) {
  cairo_surface_t* from = noise(1920, 1080, 7);
  Image img{1920, 1080, cairo_image_surface_get_stride(from),
            std::make_shared<std::vector<uint8_t>>(
                cairo_image_surface_get_data(from),
                cairo_image_surface_get_data(from) + size_t(cairo_image_surface_get_stride(from)) * 1080)};
  for (auto [w, h] : std::vector<std::pair<int, int>>{{64, 36}, {500, 281}}) {
    cairo_surface_t* together = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    {
      Halvings halvings(img);
      halvings.paintOnto(together);
    }
    cairo_surface_t* cur = cairo_surface_reference(from);
    while (cairo_image_surface_get_width(cur) / 2 >= w && cairo_image_surface_get_height(cur) / 2 >= h) {
      int cw = cairo_image_surface_get_width(cur), ch = cairo_image_surface_get_height(cur);
      cairo_surface_t* next = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cw / 2, ch / 2);
      if (cw % 2 == 0 && ch % 2 == 0)
        paintHalved(cur, next);
      else
        paintScaled(cur, next);
      cairo_surface_destroy(cur);
      cur = next;
    }
    cairo_surface_t* stepwise = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    paintScaled(cur, stepwise);
    EXPECT_TRUE(pixelsOf(together) == pixelsOf(stepwise)) << w;
    for (auto* s : {cur, together, stepwise}) cairo_surface_destroy(s);
  }
  cairo_surface_destroy(from);
}

}  // namespace
}  // namespace db
