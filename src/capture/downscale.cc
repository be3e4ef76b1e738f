#include "capture/downscale.h"

namespace db {

SurfaceCache::~SurfaceCache() {
  for (auto* s : surfaces)
    if (s) cairo_surface_destroy(s);
}

cairo_surface_t* SurfaceCache::sized(size_t i, int width, int height) {
  if (surfaces.size() <= i) surfaces.resize(i + 1, nullptr);
  cairo_surface_t*& s = surfaces[i];
  if (s && cairo_image_surface_get_width(s) == width && cairo_image_surface_get_height(s) == height) return s;
  if (s) cairo_surface_destroy(s);
  s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  return s;
}

cairo_surface_t* surfaceOf(const Image& image) {
  // Cairo only reads this surface; the pixels stay immutable.
  return cairo_image_surface_create_for_data(const_cast<uint8_t*>(image.pixels->data()), CAIRO_FORMAT_ARGB32,
                                             image.width, image.height, image.stride);
}

void paintScaled(cairo_surface_t* from, cairo_surface_t* to) {
  int fw = cairo_image_surface_get_width(from), fh = cairo_image_surface_get_height(from);
  int tw = cairo_image_surface_get_width(to), th = cairo_image_surface_get_height(to);
  cairo_t* cr = cairo_create(to);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_scale(cr, static_cast<double>(tw) / fw, static_cast<double>(th) / fh);
  cairo_set_source_surface(cr, from, 0, 0);
  cairo_pattern_t* p = cairo_get_source(cr);
  cairo_pattern_set_filter(p, CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_destroy(cr);
}

void paintDownscaled(cairo_surface_t* from, cairo_surface_t* to, SurfaceCache& cache, size_t first) {
  int tw = cairo_image_surface_get_width(to), th = cairo_image_surface_get_height(to);
  cairo_surface_t* cur = from;
  int cw = cairo_image_surface_get_width(from), ch = cairo_image_surface_get_height(from);
  // A bilinear sample at exactly half size is the average of 2x2 pixels.
  for (size_t i = first; cw / 2 >= tw && ch / 2 >= th; ++i) {
    cw /= 2;
    ch /= 2;
    cairo_surface_t* half = cache.sized(i, cw, ch);
    paintScaled(cur, half);
    cur = half;
  }
  paintScaled(cur, to);
}

}  // namespace db
