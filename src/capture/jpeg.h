// JPEG encoding of ARGB32 pixels with libjpeg-turbo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace db {

// Quality 60 of 100: the compression factor 0.6 on libjpeg's quality scale.
constexpr int kJpegQuality = 60;

// Encodes width x height ARGB32 pixels (rows of stride bytes) as a baseline
// JPEG with 4:2:0 chroma; empty when encoding fails.
std::vector<uint8_t> encodeJpeg(const uint8_t* pixels, int width, int height, int stride);

// A JPEG of at most maxBytes: the image itself when it fits, else the image
// decoded at half, a quarter or an eighth of its size and encoded again,
// whichever is the largest that fits. Its pixel size is returned in width and
// height; empty when even the smallest does not fit or the image cannot be
// decoded.
std::vector<uint8_t> fitJpeg(const std::vector<uint8_t>& jpeg, size_t maxBytes, int& width, int& height);

}  // namespace db
