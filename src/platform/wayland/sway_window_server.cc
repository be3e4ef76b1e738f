/*
 * Answers window-list queries from a fresh get_tree reply on each call, keeping the front-to-back
 * order of the views; a failed request gives an empty array.
 */
#include "platform/wayland/sway_window_server.h"

#include "platform/wayland/sway_tree.h"

namespace db {

nlohmann::json SwayWindowServer::copyWindowInfo(uint32_t options, uint32_t window) {
  nlohmann::json out = nlohmann::json::array();
  auto tree = ipc_.request(sway::kGetTree);
  if (!tree) return out;
  auto views = sway::viewsOf(*tree);
  // Tested first: a single window is returned even when it is off screen.
  if (options & kCGWindowListOptionIncludingWindow) {
    if (auto v = sway::viewById(views, window)) out.push_back(sway::entryOf(*v));
    return out;
  }
  for (const auto& v : views) {
    if ((options & kCGWindowListOptionOnScreenOnly) && !v.onScreen) continue;
    out.push_back(sway::entryOf(v));
  }
  return out;
}

}  // namespace db
