// The screen capture service of the Linux desktop: root and window grabs
// over its own X connection (MIT-SHM, Composite for covered windows, XFixes
// for the pointer).
#pragma once

#include "platform/linux/x11_types.h"

#include <memory>
#include <mutex>
#include <string>

#include "platform/screen_capture.h"

namespace db {

class LinuxCapture : public ScreenCapture {
 public:
  // displayName: the display to open (null: the default display).
  explicit LinuxCapture(std::string displayName);
  ~LinuxCapture() override;
  bool available() override;
  ShareableContent shareableContent() override;
  double pointPixelScale(const ContentFilter& filter) override;
  Image captureImage(const ContentFilter& filter, const CaptureConfig& config) override;

 private:
  struct Grabber;
  // The grabber with its connection, opened on first use; throws when the
  // display cannot be opened.
  Grabber& grabber();
  std::string displayName_;
  std::mutex mutex_;  // captures may overlap when a timed-out one still runs
  std::unique_ptr<Grabber> grabber_;
};

}  // namespace db
