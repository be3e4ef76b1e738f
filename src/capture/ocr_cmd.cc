#include "capture/ocr_cmd.h"

#include "capture/recognize.h"
#include "capture/safe_file.h"
#include "core/failure.h"

namespace db {

json ocr(Bridge& b, const std::string& path) {
  // The image is read through the descriptor checked here, so that what is
  // read is the regular file that was checked.
  FileHandle file = openInputFile(path);
  if (file.fd() < 0) throw Failure("Couldn't read the image.");
  std::optional<Image> image = b.platform.text.loadImage(file.procPath());
  if (!image || !*image) throw Failure("Couldn't read the image.");
  json lines = json::array();
  for (const auto& o : b.platform.text.recognize(*image))
    if (keepsLine(o)) lines.push_back(imageLine(o));
  return json{{"ok", true}, {"lines", lines}, {"width", image->width}, {"height", image->height}};
}

}  // namespace db
