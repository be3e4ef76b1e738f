// Until the shared recogniser is linked: recognition fails with a message and
// no image can be loaded.
#include "platform/linux/text_service.h"

#include <stdexcept>

namespace db {

namespace {

class NoTextRecognition : public TextRecognition {
 public:
  std::vector<TextObservation> recognize(const Image&) override {
    throw std::runtime_error("Text recognition isn't available.");
  }
  std::optional<Image> loadImage(const std::string&) override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<TextRecognition> makeTextService() { return std::make_unique<NoTextRecognition>(); }

}  // namespace db
