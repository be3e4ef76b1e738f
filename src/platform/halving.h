// Exact halving of 32-bit pixels, shared by the capture service (which
// halves rows while it copies them) and the downscale of the features.
#pragma once

#include <cstdint>

#include "platform/image.h"

namespace db {

// One output row of a halving: out[x] is the 2x2 average of pixels 2x and
// 2x + 1 of rows a and b, each channel rounded down; w output pixels.
void halveRow(const uint8_t* a, const uint8_t* b, uint8_t* out, int w);

// Writes rows [y0, y1) of `half` (exactly half of img in both sizes) from
// the rows of img beneath them.
void halveRows(const Image& img, Image& half, int y0, int y1);

}  // namespace db
