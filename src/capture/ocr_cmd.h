// "ocr": text lines of an image file.
#pragma once

#include <string>

#include "core/bridge.h"

namespace db {

json ocr(Bridge& b, const std::string& path);

}  // namespace db
