// Text recognition and image loading of the Linux desktop: the shared
// Tesseract recogniser and Leptonica loader when the build has them,
// otherwise recognition fails with a message and no image loads.
#include "platform/linux/text_service.h"

#include <stdexcept>

#if __has_include("platform/common/tesseract_text.h")
#include "platform/common/tesseract_text.h"
#define DESKBRIDGE_SHARED_TEXT 1
#endif

namespace db {

namespace {

class LinuxTextRecognition : public TextRecognition {
 public:
  std::vector<TextObservation> recognize(const Image& image) override {
#ifdef DESKBRIDGE_SHARED_TEXT
    return tesseractRecognize(image);
#else
    (void)image;
    throw std::runtime_error("Text recognition isn't available.");
#endif
  }
  std::optional<Image> loadImage(const std::string& path) override {
#ifdef DESKBRIDGE_SHARED_TEXT
    return loadImageFile(path);
#else
    (void)path;
    return std::nullopt;
#endif
  }
};

}  // namespace

std::unique_ptr<TextRecognition> makeTextService() { return std::make_unique<LinuxTextRecognition>(); }

}  // namespace db
