// The recorded screen: one image of every display, as PNG in Base64, for the
// scene's "screen" "images" list.
#pragma once

#include <string>

#include "core/bridge.h"
#include "platform/image.h"

namespace db {

// [{"frame": [x, y, w, h], "png": Base64}] for every display; a display that
// cannot be captured is left out.
json screenImages(Bridge& b);

// The image as a PNG file's bytes in Base64; empty for an empty image.
std::string pngBase64(const Image& image);

}  // namespace db
