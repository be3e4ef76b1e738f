/*
 * Builds capture images as 4-byte ARGB pixels in shared buffers, together with an optional chain
 * of half-size copies linked through Image::half. A full grab first lays out the chain and then
 * fills all levels band by band, while drawing the pointer changes the full image and recomputes
 * just the touched rows of each half. Cairo does the copying and scaling on surfaces that borrow
 * the pixel memory, so those buffers must outlive the surfaces.
 */
#include "platform/linux/pixels.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

#include "platform/halving.h"

namespace db::pixels {

// A reused buffer keeps its old pixels, unlike a fresh one, which starts zeroed, so the caller has
// to write every row. When someone else still holds the spare, they keep it and the new buffer
// takes its place as spare.
Image makeImage(int width, int height, std::shared_ptr<std::vector<uint8_t>>& spare) {
  Image img;
  img.width = width;
  img.height = height;
  img.stride = width * 4;
  size_t bytes = size_t(img.stride) * size_t(height);
  if (spare && spare.use_count() == 1 && spare->capacity() >= bytes) {
    spare->resize(bytes);
    img.pixels = spare;
  } else {
    img.pixels = std::make_shared<std::vector<uint8_t>>(bytes);
    spare = img.pixels;
  }
  return img;
}

void copyRows(Image& img, int dx, int dy, const uint8_t* src, int srcStride, int width, int height, bool hasAlpha) {
  if (width <= 0 || height <= 0) return;
  // pixman's SIMD copy (x8r8g8b8 to a8r8g8b8 sets alpha on the way); cairo
  // clips to the image and only reads the source.
  cairo_surface_t* from = cairo_image_surface_create_for_data(
      const_cast<uint8_t*>(src), hasAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height, srcStride);
  cairo_surface_t* to =
      cairo_image_surface_create_for_data(img.pixels->data(), CAIRO_FORMAT_ARGB32, img.width, img.height, img.stride);
  cairo_t* cr = cairo_create(to);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, from, dx, dy);
  cairo_rectangle(cr, dx, dy, width, height);
  cairo_fill(cr);
  cairo_destroy(cr);
  // Cairo may defer drawing; the flush makes the pixels in img.pixels current.
  cairo_surface_flush(to);
  cairo_surface_destroy(to);
  cairo_surface_destroy(from);
}

namespace {

// Rows [y0, y1) of img changed: the rows of its halves beneath them follow.
void updateHalves(Image& img, int y0, int y1) {
  for (Image* from = &img; from->half && y0 < y1; from = from->half.get()) {
    Image& half = *from->half;
    // Rounds outward so that a half row with one changed source row is included: rows [3, 6) give
    // [1, 3), then [0, 2).
    y0 /= 2;
    y1 = std::min(half.height, (y1 + 1) / 2);
    halveRows(*from, half, y0, y1);
  }
}

}  // namespace

// The old chain is dropped first, since its hold on the spare buffers would keep makeImage from
// reusing them. For example, 1920x1080 gets halves of 960x540, 480x270 and 240x135, where the odd
// height ends the chain.
void makeHalves(Image& img, SpareBuffers& spareHalves) {
  // The chain of halves, as far as both sizes stay even.
  img.half.reset();
  Image* level = &img;
  for (size_t k = 0; level->width % 2 == 0 && level->height % 2 == 0 && level->width > 1; ++k) {
    if (spareHalves.size() <= k) spareHalves.resize(k + 1);
    level->half = std::make_shared<Image>(makeImage(level->width / 2, level->height / 2, spareHalves[k]));
    level = level->half.get();
  }
}

void copyRowsIntoHalves(Image& img, const uint8_t* src, int srcStride, bool hasAlpha) {
  std::vector<Image*> levels{&img};
  while (levels.back()->half) levels.push_back(levels.back()->half.get());
  // Rows a band: both bands (source and image) stay well inside the cache,
  // and so do the rows of the halves made from them.
  constexpr int kBandRows = 16;
  // Rows finished so far at each level. After the first 16 rows this reads 16, 8, 4, 2, 1, 0: a
  // sixth level gets its first row after the second band.
  std::vector<int> made(levels.size(), 0);
  for (int y = 0; y < img.height; y += kBandRows) {
    int rows = std::min(kBandRows, img.height - y);
    copyRows(img, 0, y, src + size_t(y) * srcStride, srcStride, img.width, rows, hasAlpha);
    made[0] = y + rows;
    for (size_t k = 1; k < levels.size(); ++k) {
      int ready = made[k - 1] / 2;
      halveRows(*levels[k - 1], *levels[k], made[k], ready);
      made[k] = ready;
    }
  }
}

void copyRowsHalving(Image& img, const uint8_t* src, int srcStride, bool hasAlpha, SpareBuffers& spareHalves) {
  makeHalves(img, spareHalves);
  copyRowsIntoHalves(img, src, srcStride, hasAlpha);
}

void drawOver(Image& img, int x, int y, const unsigned long* argb, int width, int height) {
  uint8_t* base = img.pixels->data();
  for (int row = 0; row < height; ++row) {
    int ty = y + row;
    if (ty < 0 || ty >= img.height) continue;
    auto* out = reinterpret_cast<uint32_t*>(base + size_t(ty) * img.stride);
    for (int col = 0; col < width; ++col) {
      int tx = x + col;
      if (tx < 0 || tx >= img.width) continue;
      uint32_t s = uint32_t(argb[size_t(row) * width + col]);
      uint32_t a = s >> 24;
      if (a == 0) continue;
      uint32_t d = out[tx], inv = 255 - a, r = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        // Source colour already includes its alpha, so only the destination is weighted, with 127
        // added for rounding. Source 128 at alpha 128 over 255 gives 128 + 127 = 255. The clamp
        // below keeps an excess from carrying into the next channel.
        uint32_t c = ((s >> shift) & 0xFF) + (((d >> shift) & 0xFF) * inv + 127) / 255;
        r |= std::min<uint32_t>(c, 255) << shift;
      }
      out[tx] = r;
    }
  }
  // Clipped to the image: y = -5 with height 16 updates rows [0, 11), and a cursor wholly outside
  // gives an empty range.
  updateHalves(img, std::max(0, y), std::min(img.height, std::max(0, y + height)));
}

Image scaled(const Image& img, int width, int height) {
  Image out;
  out.width = width;
  out.height = height;
  out.stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  out.pixels = std::make_shared<std::vector<uint8_t>>(size_t(out.stride) * size_t(height));
  cairo_surface_t* src =
      cairo_image_surface_create_for_data(img.pixels->data(), CAIRO_FORMAT_ARGB32, img.width, img.height, img.stride);
  cairo_surface_t* dst =
      cairo_image_surface_create_for_data(out.pixels->data(), CAIRO_FORMAT_ARGB32, width, height, out.stride);
  cairo_t* cr = cairo_create(dst);
  // Must precede setting the source, because cairo fixes a pattern to the transformation in force
  // at that moment.
  cairo_scale(cr, double(width) / img.width, double(height) / img.height);
  cairo_set_source_surface(cr, src, 0, 0);
  // The filter belongs to the source pattern, so it is set after the source. The result carries no
  // halves.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(dst);
  cairo_surface_destroy(src);
  return out;
}

}  // namespace db::pixels
