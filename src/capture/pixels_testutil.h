// Helpers for tests on pixels: solid images and decoded JPEG files.
#pragma once

#include <turbojpeg.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/image.h"

namespace db::test {

// An opaque image of one ARGB colour.
inline Image solidImage(int width, int height, uint32_t argb = 0xffffffff) {
  Image img;
  img.width = width;
  img.height = height;
  // Rows have no padding, so the fill below can treat the whole buffer as one run of width *
  // height words.
  img.stride = width * 4;
  auto px = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(img.stride) * height);
  auto* words = reinterpret_cast<uint32_t*>(px->data());
  std::fill(words, words + static_cast<size_t>(width) * height, argb);
  img.pixels = px;
  return img;
}

// One decoded RGB pixel.
struct Rgb {
  int r = 0, g = 0, b = 0;
  // The bounds are loose because JPEG shifts colours. A pixel of (250, 69, 92) passes, with r - g
  // at 181; white fails on g.
  bool reddish() const { return r > 170 && g < 140 && r - g > 60; }
  bool whitish() const { return r > 225 && g > 225 && b > 225; }
};

// A decoded JPEG.
struct Decoded {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // The point must lie inside the image. At width 10, (2, 1) starts at byte (1 * 10 + 2) * 3 = 36.
  Rgb at(int x, int y) const {
    size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

inline Decoded decodeJpeg(const std::vector<uint8_t>& jpeg) {
  Decoded d;
  tjhandle h = tjInitDecompress();
  int sub = 0, space = 0;
  if (tjDecompressHeader3(h, jpeg.data(), jpeg.size(), &d.width, &d.height, &sub, &space) == 0) {
    d.rgb.resize(static_cast<size_t>(d.width) * d.height * 3);
    // Pitch 0 means rows packed at width * 3 bytes, the layout that at() counts on. A failed
    // decode resets d, so that no size is left without its pixels.
    if (tjDecompress2(h, jpeg.data(), jpeg.size(), d.rgb.data(), d.width, 0, d.height, TJPF_RGB, 0) != 0) d = {};
  }
  tjDestroy(h);
  return d;
}

// A file that cannot be opened gives an empty vector, not an error.
inline std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A fresh path in the temporary directory.
inline std::string tempPath(const std::string& name) {
  // The process id keeps test processes running side by side apart; within one process the same
  // name gives the same path.
  return (std::filesystem::temp_directory_path() / ("deskbridge-" + std::to_string(::getpid()) + "-" + name)).string();
}

}  // namespace db::test
