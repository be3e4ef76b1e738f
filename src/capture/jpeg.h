// JPEG encoding of ARGB32 pixels with libjpeg-turbo.
#pragma once

#include <cstdint>
#include <vector>

namespace db {

// Quality 60 of 100: the compression factor 0.6 on libjpeg's quality scale.
constexpr int kJpegQuality = 60;

// Encodes width x height ARGB32 pixels (rows of stride bytes) as a baseline
// JPEG with 4:2:0 chroma; empty when encoding fails.
std::vector<uint8_t> encodeJpeg(const uint8_t* pixels, int width, int height, int stride);

}  // namespace db
