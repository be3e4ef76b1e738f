// The screen capture service: shareable content and one-shot screenshots.
// Its calls run on a worker thread while the request thread waits.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/geometry.h"
#include "platform/image.h"

namespace db {

// A window the capture service can capture.
struct ShareableWindow {
  uint32_t windowId = 0;
  Rect frame;
  std::optional<int32_t> ownerPid;  // absent: a window without an owning application
  int64_t windowLayer = 0;
};

// A display the capture service can capture.
struct ShareableDisplay {
  uint32_t displayId = 0;
  Rect frame;
};

// What can be captured now (on-screen windows only, desktop windows included).
struct ShareableContent {
  std::vector<ShareableWindow> windows;
  std::vector<ShareableDisplay> displays;
};

// What to capture: one window by itself, or a display without some windows.
struct ContentFilter {
  std::optional<ShareableWindow> window;
  std::optional<ShareableDisplay> display;
  std::vector<uint32_t> excludedWindows;
};

// How to capture: an optional source rectangle relative to the filter's
// frame, the output pixel size, and whether the pointer is drawn.
struct CaptureConfig {
  std::optional<Rect> sourceRect;
  int width = 1;
  int height = 1;
  bool showsCursor = true;
  // Whether the image should come with Image::half (the first halving of
  // the thumbnail), where the service can make it on the way.
  bool withHalf = false;
};

// A screenshot whose requests to the service are done but whose pixels may
// still lie in the service's buffers: develop() copies them out, once, on the
// thread that goes on to read them, so that they are in its core's cache
// (made on one core and read on another, a full screen's pixels cost the
// display capture about a seventh more). It throws like captureImage.
struct Shot {
  std::function<Image()> develop;
};

// The operations the logic calls on the capture service. Failures throw
// std::exception whose what() is the service's description.
class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // Whether this system offers the capture service at all.
  virtual bool available() = 0;
  // The shareable content; throws on failure.
  virtual ShareableContent shareableContent() = 0;
  // Pixels per point of what the filter shows.
  virtual double pointPixelScale(const ContentFilter& filter) = 0;
  // One screenshot; the image has the configured pixel size. Throws on failure.
  virtual Image captureImage(const ContentFilter& filter, const CaptureConfig& config) = 0;
  // The same screenshot in two steps: the requests here, the pixels in the
  // Shot's develop(). By default captureImage's image, already whole.
  virtual Shot shoot(const ContentFilter& filter, const CaptureConfig& config) {
    return Shot{[img = captureImage(filter, config)] { return img; }};
  }
  // The process id of the bridge's parent process, whose floating windows
  // display captures leave out.
  virtual int32_t parentPid() { return static_cast<int32_t>(getppid()); }
};

}  // namespace db
