// The screen capture service of the sway desktop: display, region and window
// captures read from the compositor's screen with screencopy (a window is
// the part of the screen its frame covers: what lies over it shows too), the
// pointer drawn in by the compositor. The windows and displays come from
// sway's IPC, over a connection of the capture thread's own.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/screen_capture.h"
#include "platform/wayland/screencopy.h"
#include "platform/wayland/sway_ipc.h"

namespace db {

class WaylandCapture : public ScreenCapture {
 public:
  // swaySocket: sway's IPC socket (empty: no windows, no displays).
  explicit WaylandCapture(const std::string& swaySocket);
  bool available() override;
  ShareableContent shareableContent() override;
  double pointPixelScale(const ContentFilter&) override { return 1; }
  Image captureImage(const ContentFilter& filter, const CaptureConfig& config) override;

 private:
  std::mutex mutex_;  // captures may overlap when a timed-out one still runs
  sway::Ipc ipc_;
  std::unique_ptr<wl::Screencopy> copier_;
};

}  // namespace db
