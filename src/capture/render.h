// Rendering a capture: scaled to a maximum width, marked with labelled
// rectangles, encoded as JPEG.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_sck.h"
#include "capture/downscale.h"
#include "core/bridge.h"

namespace db {

// The encoded image and its pixel size.
struct Rendered {
  std::vector<uint8_t> jpeg;
  int width = 0;
  int height = 0;
};

// One labelled rectangle in global screen points.
struct Mark {
  std::string n;
  Rect rect;
};

// The output size of a width x height capture under maxWidth: never larger,
// at least 1 by 1, truncated.
std::pair<int, int> outputSize(int width, int height, int64_t maxWidth);

// The label font size in output pixels for a horizontal scale kx.
double labelFontSize(double kx);

// A mark from its JSON object; nullopt when "n" is not a string or one of
// "x", "y", "w", "h" is not a finite number (or a string holding one).
std::optional<Mark> markOf(const json& mark);

// Scales the capture into maxWidth, draws the marks and encodes the JPEG.
// Throws Failure "Couldn't draw the capture." or "Couldn't encode the capture.".
Rendered render(const Captured& captured, int64_t maxWidth, const json& marks);
// The same with the capture's halvings shared with other steps.
Rendered render(const Captured& captured, int64_t maxWidth, const json& marks, Halvings& halvings);

}  // namespace db
