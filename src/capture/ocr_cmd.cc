#include "capture/ocr_cmd.h"

#include "capture/recognize.h"
#include "core/failure.h"

namespace db {

json ocr(Bridge& b, const std::string& path) {
  std::optional<Image> image = b.platform.text.loadImage(path);
  if (!image || !*image) throw Failure("Couldn't read the image.");
  json lines = json::array();
  for (const auto& o : b.platform.text.recognize(*image))
    if (keepsLine(o)) lines.push_back(imageLine(o));
  return json{{"ok", true}, {"lines", lines}, {"width", image->width}, {"height", image->height}};
}

}  // namespace db
