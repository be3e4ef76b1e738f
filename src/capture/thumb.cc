/*
 * Shrinks an image to a small grey picture and returns its bytes as Base64. Both public overloads
 * end in one helper, which starts from an all-black buffer and overwrites it only when the source
 * and the target surface are usable, so a drawing failure still gives a thumbnail of the right
 * size. The target surface is shared by all calls and guarded by a mutex.
 */
#include "capture/thumb.h"

#include <glib.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "capture/downscale.h"

namespace db {

namespace {

// The thumbnail surface, kept between requests.
struct ThumbBuffers {
  SurfaceCache cache;
  std::mutex mu;
};

ThumbBuffers& buffers() {
  static ThumbBuffers b;
  return b;
}

// Grey levels of the premultiplied pixels, laid over black.
void greyInto(cairo_surface_t* s, std::vector<uint8_t>& grey) {
  // Cairo requires a flush before its pixel memory is read directly. The caller must have sized
  // grey to width times height.
  cairo_surface_flush(s);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s);
  const uint8_t* data = cairo_image_surface_get_data(s);
  for (int y = 0; y < h; ++y) {
    // The stride counts bytes and may include padding, so the row is found in bytes before the
    // cast to pixels.
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      uint32_t p = row[x];
      uint32_t r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      // The weights add up to 256 and 128 rounds: white gives 255, pure red (77 * 255 + 128) >> 8
      // = 77.
      grey[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
    }
  }
}

// The thumbnail, drawn through the image's halvings when there is an image.
Thumb thumbOf(const Image& image, Halvings* halvings) {
  Thumb t;
  t.height = image ? thumbHeight(image.width, image.height) : 1;
  std::vector<uint8_t> grey(static_cast<size_t>(t.width) * t.height, 0);
  if (halvings && cairo_surface_status(halvings->source) == CAIRO_STATUS_SUCCESS) {
    ThumbBuffers& b = buffers();
    // Held until the grey levels are copied out; otherwise another call could draw over the shared
    // surface first.
    std::lock_guard lock(b.mu);
    cairo_surface_t* out = b.cache.sized(0, t.width, t.height);
    if (cairo_surface_status(out) == CAIRO_STATUS_SUCCESS) {
      halvings->paintOnto(out);
      greyInto(out, grey);
    }
  }
  gchar* encoded = g_base64_encode(grey.data(), grey.size());
  // The string is copied, so GLib's buffer can be freed right after.
  t.base64 = encoded;
  g_free(encoded);
  return t;
}

}  // namespace

int thumbHeight(int width, int height) {
  if (width <= 0) return 1;
  // The cast avoids integer division, which would turn 1964 / 3024 into 0; here it gives 41.57,
  // rounded to 42.
  double h = std::round(kThumbWidth * (static_cast<double>(height) / width));
  return h < 1 ? 1 : static_cast<int>(h);
}

Thumb thumb(const Image& image) {
  if (!image) return thumbOf(image, nullptr);
  Halvings halvings(image);
  return thumbOf(image, &halvings);
}

// The height comes from image but the pixels from halvings, so both must belong to the same
// picture.
Thumb thumb(const Image& image, Halvings& halvings) { return thumbOf(image, &halvings); }

}  // namespace db
