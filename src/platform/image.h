// A bitmap image: 32-bit pixels in cairo's ARGB32 layout (premultiplied,
// native byte order), rows of `stride` bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace db {

// A shared, immutable-once-made bitmap.
struct Image {
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per row
  std::shared_ptr<std::vector<uint8_t>> pixels;
  explicit operator bool() const { return pixels && width > 0 && height > 0; }
};

}  // namespace db
