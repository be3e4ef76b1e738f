// Screen capture: one still image of a window, of the part of a display that
// a region covers, or of a whole display, with the screen rectangle it shows.
#pragma once

#include <cstdint>
#include <optional>

#include "core/bridge.h"
#include "platform/geometry.h"
#include "platform/image.h"

namespace db {

// A captured image and the screen area it shows, in global screen points.
// The image's pixel size is rect times the content's point-to-pixel scale.
struct Captured {
  Image image;
  Rect rect;
};

// Seconds the request thread waits for the capture worker.
constexpr double kCaptureDeadline = 10.0;

// Captures windowId (alone, cut to region when given) or the display the
// region (else the main display) touches first. Throws Failure with the
// capture messages, or the capture service's error unchanged.
Captured captureSCK(Bridge& b, std::optional<uint32_t> windowId, std::optional<Rect> region);

}  // namespace db
