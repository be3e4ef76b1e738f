// Text recognition and image loading.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/image.h"

namespace db {

// One recognised line: its best candidate (if any) and its bounding box,
// normalised to the image with the origin at the bottom-left.
struct TextObservation {
  std::optional<std::string> text;  // best candidate's string
  float confidence = 0;             // best candidate's confidence, 0 to 1
  Rect box;                         // x, y, w, h from 0 to 1, origin bottom-left
};

// The operations the logic calls for text.
class TextRecognition {
 public:
  virtual ~TextRecognition() = default;
  // Recognises lines of text, in the engine's order; throws on failure.
  virtual std::vector<TextObservation> recognize(const Image& image) = 0;
  // Loads an image file of any format the loader reads; nullopt when it cannot.
  virtual std::optional<Image> loadImage(const std::string& path) = 0;
};

}  // namespace db
