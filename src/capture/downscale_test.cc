#include "capture/downscale.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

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

}  // namespace
}  // namespace db
