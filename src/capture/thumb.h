// The grey thumbnail of a capture: 64 pixels wide, raw grey bytes in Base64.
#pragma once

#include <string>

#include "capture/downscale.h"
#include "platform/image.h"

namespace db {

// Thumbnail width in pixels.
constexpr int kThumbWidth = 64;

// The thumbnail: Base64 of width x height grey bytes (0 black to 255 white),
// row after row from the top, no header.
struct Thumb {
  std::string base64;
  int width = kThumbWidth;
  int height = 1;
};

// 64 times height over width, rounded half away from zero, at least 1.
int thumbHeight(int width, int height);

// The thumbnail of an image; all black when it cannot be drawn.
Thumb thumb(const Image& image);
// The same with the image's halvings shared with other steps.
Thumb thumb(const Image& image, Halvings& halvings);

}  // namespace db
