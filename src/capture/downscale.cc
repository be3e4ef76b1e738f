/*
 * Shrinks an image by repeated halving on Cairo surfaces, then one bilinear step to the exact
 * target size. A Halvings object starts from the exact halves the image already carries and puts
 * further levels in a process-wide surface cache, whose mutex it takes when constructed. Later
 * paintOnto calls on the same object reuse the levels made so far.
 */
#include "capture/downscale.h"

#include <cstdint>
#include <vector>

#include "platform/halving.h"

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

// Keeps the surface in slot i when its size already fits. It then still holds old pixels, so the
// caller must paint all of it. The cache owns the result, and asking for another size destroys it.
cairo_surface_t* SurfaceCache::sized(size_t i, int width, int height) {
  if (surfaces.size() <= i) surfaces.resize(i + 1, nullptr);
  cairo_surface_t*& s = surfaces[i];
  if (s && cairo_image_surface_get_width(s) == width && cairo_image_surface_get_height(s) == height) return s;
  if (s) cairo_surface_destroy(s);
  s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  return s;
}

// Wraps the pixels without copying, so they must outlive the surface, which the caller destroys.
cairo_surface_t* surfaceOf(const Image& image) {
  // Cairo only reads this surface; the pixels stay immutable.
  return cairo_image_surface_create_for_data(const_cast<uint8_t*>(image.pixels->data()), CAIRO_FORMAT_ARGB32,
                                             image.width, image.height, image.stride);
}

void paintScaled(cairo_surface_t* from, cairo_surface_t* to) {
  int fw = cairo_image_surface_get_width(from), fh = cairo_image_surface_get_height(from);
  int tw = cairo_image_surface_get_width(to), th = cairo_image_surface_get_height(to);
  cairo_t* cr = cairo_create(to);
  // SOURCE replaces what a reused target held instead of blending over it.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_scale(cr, static_cast<double>(tw) / fw, static_cast<double>(th) / fh);
  cairo_set_source_surface(cr, from, 0, 0);
  cairo_pattern_t* p = cairo_get_source(cr);
  cairo_pattern_set_filter(p, CAIRO_FILTER_BILINEAR);
  // PAD repeats the edge pixels; otherwise samples at the border could mix in transparency.
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_destroy(cr);
}

// The source must be at least twice the target's width and height: target row 3 reads source rows
// 6 and 7.
void paintHalved(cairo_surface_t* from, cairo_surface_t* to) {
  cairo_surface_flush(from);
  cairo_surface_flush(to);
  int w = cairo_image_surface_get_width(to), h = cairo_image_surface_get_height(to);
  const uint8_t* src = cairo_image_surface_get_data(from);
  uint8_t* dst = cairo_image_surface_get_data(to);
  size_t fs = static_cast<size_t>(cairo_image_surface_get_stride(from));
  size_t ts = static_cast<size_t>(cairo_image_surface_get_stride(to));
  for (int y = 0; y < h; ++y) halveRow(src + 2 * y * fs, src + (2 * y + 1) * fs, dst + y * ts, w);
  cairo_surface_mark_dirty(to);
}

// Rows of a chain of exact halvings (levels[k + 1] half of levels[k]), made
// top to bottom at once: a row is halved again as soon as it and its pair
// are made, while both are still in the cache, so that only the first level
// is read from memory.
class HalvingChain {
 public:
  explicit HalvingChain(const std::vector<cairo_surface_t*>& levels) {
    for (auto* s : levels) {
      cairo_surface_flush(s);
      levels_.push_back({cairo_image_surface_get_data(s), size_t(cairo_image_surface_get_stride(s)),
                         cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)});
    }
  }
  void make() {
    for (int y = 0; y < levels_[1].height; ++y) makeRow(1, y);
  }

 private:
  struct Level {
    uint8_t* data;
    size_t stride;
    int width, height;
  };
  // Row 3 of level 1 completes the pair 2 and 3, so row 1 of level 2 follows; that completes a
  // pair there, so row 0 of level 3 follows.
  void makeRow(size_t k, int y) {
    const Level& from = levels_[k - 1];
    const Level& to = levels_[k];
    halveRow(from.data + 2 * y * from.stride, from.data + (2 * y + 1) * from.stride, to.data + y * to.stride, to.width);
    if (y % 2 == 1 && k + 1 < levels_.size() && y / 2 < levels_[k + 1].height) makeRow(k + 1, y / 2);
  }
  std::vector<Level> levels_;
};

Halvings::Halvings(const Image& image) : source(surfaceOf(image)), lock_(halvingCache().mu) {
  for (const Image* from = &image; from->half; from = from->half.get()) {
    const Image& half = *from->half;
    // level(i) must be the image halved i + 1 times, so the list ends at the first inexact half.
    if (!half || half.width * 2 != from->width || half.height * 2 != from->height) break;
    ownHalves.push_back(surfaceOf(half));
  }
  made = ownHalves.size();
}

Halvings::~Halvings() {
  cairo_surface_destroy(source);
  for (auto* s : ownHalves) cairo_surface_destroy(s);
}

cairo_surface_t* Halvings::level(size_t i) const {
  return i < ownHalves.size() ? ownHalves[i] : halvingCache().cache.surfaces[i];
}

void Halvings::paintOnto(cairo_surface_t* to) {
  int tw = cairo_image_surface_get_width(to), th = cairo_image_surface_get_height(to);
  SurfaceCache& cache = halvingCache().cache;
  cairo_surface_t* cur = source;
  // A bilinear sample at exactly half size is the average of 2x2 pixels.
  int cw = cairo_image_surface_get_width(source), ch = cairo_image_surface_get_height(source);
  // The exact halvings still to make, made together (HalvingChain).
  std::vector<cairo_surface_t*> chain;
  auto makeChain = [&] {
    if (chain.size() > 1) HalvingChain(chain).make();
    for (size_t k = 1; k < chain.size(); ++k) cairo_surface_mark_dirty(chain[k]);
    chain.clear();
  };
  // A 2560x1600 source and a 600x375 target give 1280x800, then 640x400, and stop there because
  // 320 is below 600.
  for (size_t i = 0; cw / 2 >= tw && ch / 2 >= th; ++i) {
    cw /= 2;
    ch /= 2;
    if (i >= made) {
      // False after an odd size: 1001 halves to 500, and twice 500 isn't 1001, so that level is
      // resampled.
      bool exact = cairo_image_surface_get_width(cur) == 2 * cw && cairo_image_surface_get_height(cur) == 2 * ch;
      cairo_surface_t* next = cache.sized(i, cw, ch);
      if (exact && cairo_surface_status(next) == CAIRO_STATUS_SUCCESS) {
        if (chain.empty()) chain.push_back(cur);
        chain.push_back(next);
      } else {
        // cur may be a chained level whose pixels don't exist yet, so the chain is made before cur
        // is read.
        makeChain();
        paintScaled(cur, next);
      }
      // This also counts levels still waiting in the chain; they are filled before the call
      // returns.
      made = i + 1;
    }
    cur = level(i);
  }
  makeChain();
  paintScaled(cur, to);
}

}  // namespace db
