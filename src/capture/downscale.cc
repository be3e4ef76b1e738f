#include "capture/downscale.h"

namespace db {

namespace {

// The halvings of the current image; guarded by its mutex.
struct HalvingCache {
  SurfaceCache cache;
  std::mutex mu;
};

HalvingCache& halvingCache() {
  static HalvingCache c;
  return c;
}

}  // namespace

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

Halvings::Halvings(const Image& image) : source(surfaceOf(image)), lock_(halvingCache().mu) {}

Halvings::~Halvings() { cairo_surface_destroy(source); }

void Halvings::paintOnto(cairo_surface_t* to) {
  int tw = cairo_image_surface_get_width(to), th = cairo_image_surface_get_height(to);
  SurfaceCache& cache = halvingCache().cache;
  cairo_surface_t* cur = source;
  // A bilinear sample at exactly half size is the average of 2x2 pixels.
  int cw = cairo_image_surface_get_width(source), ch = cairo_image_surface_get_height(source);
  for (size_t i = 0; cw / 2 >= tw && ch / 2 >= th; ++i) {
    cw /= 2;
    ch /= 2;
    if (i >= made) {
      paintScaled(cur, cache.sized(i, cw, ch));
      made = i + 1;
    }
    cur = cache.surfaces[i];
  }
  paintScaled(cur, to);
}

}  // namespace db
