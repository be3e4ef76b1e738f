// "capture": screenshot to a JPEG file, with marks, thumbnail and text lines.
#pragma once

#include "core/bridge.h"

namespace db {

json capture(Bridge& b, const json& request);

}  // namespace db
