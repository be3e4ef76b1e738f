/*
 * Keeps the display name it is given and judges availability by whether that name is empty.
 */
#include "platform/linux/linux_capture.h"

#include <stdexcept>

namespace db {

// Defined before the destructor, because std::unique_ptr needs the complete type to delete it.
struct LinuxCapture::Grabber {};

LinuxCapture::LinuxCapture(std::string displayName) : displayName_(std::move(displayName)) {}
LinuxCapture::~LinuxCapture() = default;
bool LinuxCapture::available() { return !displayName_.empty(); }
ShareableContent LinuxCapture::shareableContent() { throw std::runtime_error("Screen capture isn't available yet."); }
double LinuxCapture::pointPixelScale(const ContentFilter&) { return 1; }
Image LinuxCapture::captureImage(const ContentFilter&, const CaptureConfig&) {
  throw std::runtime_error("Screen capture isn't available yet.");
}

}  // namespace db
