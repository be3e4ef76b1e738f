// Recording the live desktop into a scene of the simulated desktop: apps,
// window list, accessibility trees, menus, focus, pointer, displays and,
// when asked, the screen's pixels. Reads only through the platform boundary.
#pragma once

#include <cstdint>
#include <vector>

#include "core/bridge.h"
#include "record/element_walk.h"

namespace db {

// What to record.
struct RecordOptions {
  std::vector<int32_t> pids;  // empty: every application with a window
  bool screen = false;        // add the screen image of every display
  WalkBudget budget;          // per window, menu bar and context menu
};

// The scene of the desktop as it is now.
json recordScene(Bridge& b, const RecordOptions& options);

}  // namespace db
