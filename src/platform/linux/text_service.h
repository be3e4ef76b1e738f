// The text recognition service of the Linux desktop.
#pragma once

#include <memory>

#include "platform/text_recognition.h"

namespace db {

// The text recognition and image loading service.
std::unique_ptr<TextRecognition> makeTextService();

}  // namespace db
