/*
 * Turns recognised text into JSON line records, dropping weak or textless observations before
 * their text is read. A capture's lines are mapped onto its screen rect, an image file's stay
 * fractions.
 */
#include "capture/recognize.h"

#include <cmath>
#include <exception>

namespace db {

bool keepsLine(const TextObservation& o) { return o.text && o.confidence > kMinConfidence; }

// Boxes are measured from the bottom left, so the top edge is 1 - (y + h). With y 0.25, h 0.05 and
// a rect 600 high at y 200, that is 200 + 0.7 * 600 = 620.
json screenLine(const TextObservation& o, const Rect& r) {
  const Rect& box = o.box;
  return json{{"text", *o.text},
              {"x", std::round(r.x + box.x * r.w)},
              {"y", std::round(r.y + (1 - (box.y + box.h)) * r.h)},
              {"w", std::round(box.w * r.w)},
              {"h", std::round(box.h * r.h)}};
}

json imageLine(const TextObservation& o) {
  const Rect& box = o.box;
  return json{{"text", *o.text}, {"x", box.x}, {"y", 1 - (box.y + box.h)}, {"w", box.w}, {"h", box.h}};
}

json recognize(Bridge& b, const Captured& captured) {
  json lines = json::array();
  std::vector<TextObservation> found;
  try {
    found = b.platform.text.recognize(captured.image);
  } catch (const std::exception&) {
    // A failed recognition finds no lines; the capture itself stands.
    return lines;
  }
  for (const auto& o : found)
    if (keepsLine(o)) lines.push_back(screenLine(o, captured.rect));
  return lines;
}

}  // namespace db
