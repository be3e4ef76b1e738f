// "stroke": a drag through a resampled polyline.
#pragma once

#include <string>
#include <vector>

#include "core/bridge.h"

namespace db {

json stroke(Bridge& b, const std::vector<Point>& points, const std::string& button,
            const std::vector<std::string>& mods, int64_t ms, int64_t stopMs, int64_t maxMs);

}  // namespace db
