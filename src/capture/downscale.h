// High-quality downscaling at close to bilinear cost: the image is halved
// (each halving is an exact 2x2 average) until less than twice the target
// remains, and the rest is done by one bilinear step. Surfaces are kept and
// reused between requests, because fresh pixel buffers cost page faults.
#pragma once

#include <cairo.h>

#include <vector>

#include "platform/image.h"

namespace db {

// Image surfaces kept between requests, one per size step.
struct SurfaceCache {
  std::vector<cairo_surface_t*> surfaces;
  ~SurfaceCache();
  // The cached surface number i, made anew only when its size changes.
  cairo_surface_t* sized(size_t i, int width, int height);
};

// A cairo surface over the image's pixels (not copied; destroy after use).
cairo_surface_t* surfaceOf(const Image& image);

// Paints `from` scaled onto the whole of `to` with the bilinear filter,
// replacing what was there; edges are padded, not faded.
void paintScaled(cairo_surface_t* from, cairo_surface_t* to);

// Paints `from` onto the whole of `to` (never larger), halving through the
// cache's surfaces from index `first` on.
void paintDownscaled(cairo_surface_t* from, cairo_surface_t* to, SurfaceCache& cache, size_t first = 0);

}  // namespace db
