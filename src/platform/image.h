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
  // The same picture at exactly half the width and height (each pixel the
  // 2x2 average of its channels, rounded down, as halveRow makes it), when
  // whoever made the pixels made it alongside; absent otherwise. It may have
  // its own half, and so on. Whoever changes the pixels drops it.
  std::shared_ptr<Image> half = nullptr;
  explicit operator bool() const { return pixels && width > 0 && height > 0; }
};

}  // namespace db
