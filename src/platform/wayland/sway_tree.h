// What sway's tree and outputs say about windows and screens: plain
// functions over the JSON replies of get_tree and get_outputs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/geometry.h"
#include "platform/workspace.h"

namespace db::sway {

// One window (a view) of sway's tree.
struct View {
  int64_t id = 0;         // the container's con_id
  int32_t pid = 0;        // 0: unknown
  std::string appId;      // app_id, else the X11 class of an XWayland window
  std::string title;      // name; empty when unset
  Rect frame;             // the container with its border and title bar (rect grown by deco_rect's height)
  Rect surface;           // the window's own geometry, in layout coordinates
  bool focused = false;   // the focused view
  bool onScreen = false;  // on a visible workspace, not in the scratchpad
  bool floating = false;
  bool scratchpad = false;  // in sway's scratchpad (sway's way to minimise)
};

// The views of a get_tree reply, front to back: the views of visible
// workspaces (the focused output's first; floating above tiled, the last
// floating view on top), then those not on screen.
std::vector<View> viewsOf(const nlohmann::json& tree);

// The view with con_id id, or nullopt.
std::optional<View> viewById(const std::vector<View>& views, int64_t id);

// The window-list entry of a view (the keys of platform/window_server.h).
nlohmann::json entryOf(const View& v);

// The active outputs of a get_outputs reply, the focused one first; their
// frames are in layout coordinates, their scale that of the output.
std::vector<Screen> screensOf(const nlohmann::json& outputs);

}  // namespace db::sway
