// High-quality downscaling at close to bilinear cost: the image is halved
// (each halving is an exact 2x2 average) until less than twice the target
// remains, and the rest is done by one bilinear step. Surfaces are kept and
// reused between requests, because fresh pixel buffers cost page faults.
#pragma once

#include <cairo.h>

#include <mutex>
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

// Paints `from` onto `to` of exactly half its width and height: each pixel
// the 2x2 average of its channels, rounded down, which is what paintScaled
// gives at that scale, in a fraction of its time.
void paintHalved(cairo_surface_t* from, cairo_surface_t* to);

// The halvings of one image, shared by the steps of one request (the JPEG
// and the thumbnail) so that each halving is made once. The surfaces stay in
// a process-wide cache, which an instance holds for its life.
struct Halvings {
  explicit Halvings(const Image& image);
  ~Halvings();
  Halvings(const Halvings&) = delete;
  Halvings& operator=(const Halvings&) = delete;
  // Paints the image onto the whole of `to` (never larger).
  void paintOnto(cairo_surface_t* to);

  cairo_surface_t* source;  // over the image's pixels
  // Over the image's own halves (Image::half and its halves), which stand
  // for the first halvings; empty when it has none.
  std::vector<cairo_surface_t*> ownHalves;
  size_t made = 0;  // halvings of this image made (the first ones in ownHalves)
 private:
  // Halving number i: the image's own or the cache's.
  cairo_surface_t* level(size_t i) const;
  std::unique_lock<std::mutex> lock_;
};

}  // namespace db
