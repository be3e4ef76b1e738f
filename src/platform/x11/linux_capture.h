// The screen capture service of the Linux desktop, over an X connection of
// its own: display and region grabs with MIT-SHM (XGetImage without it),
// window grabs from the window's own Composite pixmap (so covered windows
// show their own pixels), the pointer drawn in from XFixes. Segments and
// pixel buffers are reused between captures.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen_capture.h"
#include "platform/workspace.h"

namespace db {

class LinuxCapture : public ScreenCapture {
 public:
  // displayName: the display to capture (empty: none, every call fails);
  // readable, when given, is cleared whenever the server refuses a grab.
  explicit LinuxCapture(const std::string& displayName, std::shared_ptr<std::atomic<bool>> readable = nullptr);
  ~LinuxCapture() override;
  bool available() override;
  ShareableContent shareableContent() override;
  double pointPixelScale(const ContentFilter& filter) override;
  Image captureImage(const ContentFilter& filter, const CaptureConfig& config) override;
  // The requests under the lock; the copy out of the segment in develop().
  Shot shoot(const ContentFilter& filter, const CaptureConfig& config) override;
  // The monitors as the connection's events keep them (those the server
  // sent up to now taken, no round trip while nothing changed); nullopt
  // without a display or while a capture holds the connection.
  std::optional<std::vector<Screen>> knownMonitors();

 private:
  struct Grabber;
  // The grabber; throws when the display cannot be opened.
  Grabber& grabber();
  // shoot under the lock.
  Shot shootLocked(const ContentFilter& filter, const CaptureConfig& config);
  // Takes the connection's events as they arrive, until stopped.
  void takeEventsUntilStopped();
  std::mutex mutex_;  // captures may overlap when a timed-out one still runs
  std::unique_ptr<Grabber> grabber_;
  std::shared_ptr<std::atomic<bool>> readable_;
  int stopPipe_[2] = {-1, -1};
  std::thread events_;
};

}  // namespace db
