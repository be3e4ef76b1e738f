// Text line records from the text recognition service.
#pragma once

#include <vector>

#include "capture/capture_sck.h"
#include "core/bridge.h"

namespace db {

// Lines whose best candidate is more confident than this are kept.
constexpr float kMinConfidence = 0.3f;

// Whether an observation makes a record: it has text above the floor.
bool keepsLine(const TextObservation& o);

// The record of a line in the capture's screen points, rounded.
json screenLine(const TextObservation& o, const Rect& rect);

// The record of a line in fractions of the image (top-left origin).
json imageLine(const TextObservation& o);

// The lines of a capture in global screen points; empty when recognition
// finds nothing or fails.
json recognize(Bridge& b, const Captured& captured);

}  // namespace db
