// Pointer commands: "click", "hold", "drag", "move", "scroll".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/bridge.h"

namespace db {

json click(Bridge& b, double x, double y, const std::string& button, int64_t count,
           const std::vector<std::string>& mods, int64_t holdMs);
json hold(Bridge& b, double x, double y, int64_t ms, const std::string& button, const std::vector<std::string>& mods);
json drag(Bridge& b, Point from, Point to, const std::string& button, const std::vector<std::string>& mods, int64_t ms);
// One mouse-moved event at (x, y).
json move(Bridge& b, double x, double y);
json scroll(Bridge& b, int32_t dx, int32_t dy, std::optional<double> x, std::optional<double> y);

}  // namespace db
