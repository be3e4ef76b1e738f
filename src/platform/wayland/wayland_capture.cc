/*
 * Lists sway's views and outputs as shareable content, and turns a capture filter into a screen
 * rectangle that screencopy grabs. One mutex covers the public calls here, because they share the
 * IPC connection and the copier.
 */
#include "platform/wayland/wayland_capture.h"

#include <stdexcept>

#include "platform/linux/pixels.h"
#include "platform/wayland/sway_tree.h"

namespace db {

WaylandCapture::WaylandCapture(const std::string& swaySocket)
    : ipc_(swaySocket), copier_(std::make_unique<wl::Screencopy>()) {}

bool WaylandCapture::available() {
  std::lock_guard lock(mutex_);
  return copier_->available();
}

ShareableContent WaylandCapture::shareableContent() {
  std::lock_guard lock(mutex_);
  if (!copier_->available()) throw std::runtime_error("The display can't be opened.");
  ShareableContent c;
  if (auto tree = ipc_.request(sway::kGetTree))
    for (const auto& v : sway::viewsOf(*tree)) {
      if (!v.onScreen) continue;
      std::optional<int32_t> pid;
      // A pid of 0 or less is passed on as no pid.
      if (v.pid > 0) pid = v.pid;
      c.windows.push_back({uint32_t(v.id), v.frame, pid, 0});
    }
  // Display ids are positions in sway's list counted from 1, so they may shift when the outputs
  // change.
  uint32_t id = 1;
  if (auto outputs = ipc_.request(sway::kGetOutputs))
    for (const auto& s : sway::screensOf(*outputs)) c.displays.push_back({id++, s.frame});
  return c;
}

Image WaylandCapture::captureImage(const ContentFilter& filter, const CaptureConfig& config) {
  std::lock_guard lock(mutex_);
  Rect base;
  if (filter.window)
    base = filter.window->frame;
  else if (filter.display)
    base = filter.display->frame;
  else
    throw std::runtime_error("Nothing to capture.");
  // sourceRect is relative to the base's origin: with a base at (1920, 0), a source of (10, 20,
  // 300, 200) becomes (1930, 20, 300, 200). It isn't clipped to the base.
  Rect want = config.sourceRect ? Rect{base.x + config.sourceRect->x, base.y + config.sourceRect->y,
                                       config.sourceRect->w, config.sourceRect->h}
                                : base;
  Image img = copier_->grab(want, config.showsCursor);
  // A width or height of 0 or less becomes 1.
  int w = std::max(1, config.width), h = std::max(1, config.height);
  if (img.width != w || img.height != h) img = pixels::scaled(img, w, h);
  return img;
}

}  // namespace db
