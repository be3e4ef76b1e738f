// The simulated desktop's screen capture and text recognition. Captures are
// a flat grey image of the configured size until the screen is drawn.
#include <cstring>

#include "platform/sim/sim_desktop.h"

namespace db::sim {

bool SimDesktop::available() { return captureAvailable; }

ShareableContent SimDesktop::shareableContent() {
  ShareableContent c;
  uint32_t id = 1;
  for (const auto& s : displays) c.displays.push_back({id++, s.frame});
  return c;
}

double SimDesktop::pointPixelScale(const ContentFilter&) {
  return displays.empty() ? 1.0 : displays.front().scale;
}

Image SimDesktop::captureImage(const ContentFilter&, const CaptureConfig& config) {
  Image img;
  img.width = config.width;
  img.height = config.height;
  img.stride = config.width * 4;
  img.pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(img.stride) * img.height, 0x80);
  return img;
}

std::vector<TextObservation> SimDesktop::recognize(const Image&) { return {}; }

std::optional<Image> SimDesktop::loadImage(const std::string&) { return std::nullopt; }

}  // namespace db::sim
