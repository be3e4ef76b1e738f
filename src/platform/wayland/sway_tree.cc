/*
 * Turns sway's JSON tree and output list into flat lists of views and screens. viewsOf() goes
 * through outputs and their workspaces, collect() descends into the containers, and viewOf() reads
 * each leaf. The order of the result carries meaning: views on visible workspaces come before
 * hidden ones, and the output with the focus comes before the others. entryOf() then writes a
 * single view as a window dictionary.
 */
#include "platform/wayland/sway_tree.h"

#include <algorithm>

#include "platform/window_server.h"

namespace db::sway {

namespace {

using nlohmann::json;

Rect rectOf(const json& node, const char* key) {
  auto it = node.find(key);
  // A missing rectangle counts as empty at 0, 0, so a node without a title bar adds no height in
  // viewOf().
  if (it == node.end() || !it->is_object()) return Rect{};
  auto num = [&](const char* k) { return it->value(k, 0.0); };
  return Rect{num("x"), num("y"), num("width"), num("height")};
}

std::string stringOf(const json& node, const char* key) {
  auto it = node.find(key);
  return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A view is a container that holds a client: it has a pid or an app id.
bool isView(const json& node) {
  auto children = [&](const char* k) {
    auto it = node.find(k);
    return it != node.end() && it->is_array() && !it->empty();
  };
  // A node with children is a container to descend into, whatever else it carries; only leaves
  // become views.
  return (node.contains("pid") || node.contains("app_id")) && !children("nodes") && !children("floating_nodes");
}

View viewOf(const json& node, bool onScreen, bool floating) {
  View v;
  v.id = node.value("id", int64_t{0});
  v.pid = node.value("pid", 0);
  v.appId = stringOf(node, "app_id");
  // X11 clients have no app_id in sway's tree, so their window class takes its place.
  if (v.appId.empty())
    if (auto wp = node.find("window_properties"); wp != node.end() && wp->is_object()) v.appId = stringOf(*wp, "class");
  v.title = stringOf(node, "name");
  // sway's rect holds the border; the title bar (deco_rect) lies above it.
  Rect box = rectOf(node, "rect");
  double title = rectOf(node, "deco_rect").height();
  // The frame grows upwards by the title bar: a rect at y 100, 300 high, under a 20 px bar gives a
  // frame at y 80, 320 high.
  v.frame = Rect{box.minX(), box.minY() - title, box.width(), box.height() + title};
  Rect inner = rectOf(node, "window_rect");
  // window_rect is relative to rect, so the origins add up: a rect at x 100 with an inner x of 2
  // puts the surface at 102.
  v.surface = Rect{box.minX() + inner.minX(), box.minY() + inner.minY(), inner.width(), inner.height()};
  v.focused = node.value("focused", false);
  v.onScreen = onScreen && node.value("visible", true);
  v.floating = floating;
  return v;
}

// Appends the views under node: floating ones topmost first, then tiled ones.
void collect(const json& node, bool onScreen, bool floating, std::vector<View>& out) {
  if (!node.is_object()) return;
  if (isView(node)) {
    out.push_back(viewOf(node, onScreen, floating));
    return;
  }
  // The flag is passed down, so views nested in a floating container count as floating too,
  // including those in its tiled children.
  if (auto it = node.find("floating_nodes"); it != node.end() && it->is_array())
    for (auto f = it->rbegin(); f != it->rend(); ++f) collect(*f, onScreen, true, out);
  if (auto it = node.find("nodes"); it != node.end() && it->is_array())
    for (const auto& n : *it) collect(n, onScreen, floating, out);
}

// True when the subtree holds the focused container.
bool holdsFocus(const json& node) {
  if (!node.is_object()) return false;
  if (node.value("focused", false)) return true;
  for (const char* k : {"nodes", "floating_nodes"})
    if (auto it = node.find(k); it != node.end() && it->is_array())
      for (const auto& n : *it)
        if (holdsFocus(n)) return true;
  return false;
}

// The visible workspace of an output: the one its "current_workspace" names,
// else the first that holds the focus.
bool workspaceVisible(const json& output, const json& ws) {
  std::string current = stringOf(output, "current_workspace");
  // Each output shows a workspace, but only one output has the focus. The name therefore decides
  // when there is one; the focus alone would find nothing visible on the other outputs.
  if (!current.empty()) return stringOf(ws, "name") == current;
  return holdsFocus(ws);
}

}  // namespace

std::vector<View> viewsOf(const json& tree) {
  std::vector<View> shown, hidden;
  auto outputs = tree.find("nodes");
  if (outputs == tree.end() || !outputs->is_array()) return {};
  std::vector<const json*> order;
  for (const auto& o : *outputs) order.push_back(&o);
  // The output with the focus moves to the front and the rest keep sway's order. Only pointers
  // move, so the JSON is neither copied nor changed.
  std::stable_partition(order.begin(), order.end(), [](const json* o) { return holdsFocus(*o); });
  for (const json* o : order) {
    // The output named __i3 is the one where sway keeps the scratchpad; none of its workspaces
    // counts as visible.
    bool scratch = stringOf(*o, "name") == "__i3";
    auto wss = o->find("nodes");
    if (wss == o->end() || !wss->is_array()) continue;
    for (const auto& ws : *wss) {
      bool visible = !scratch && workspaceVisible(*o, ws);
      // Remembers where this workspace's views begin in the shared list. If it held 3 views and
      // collect() adds 2, only indices 3 and 4 are marked as scratchpad.
      size_t before = hidden.size();
      collect(ws, visible, false, visible ? shown : hidden);
      if (scratch)
        for (size_t i = before; i < hidden.size(); ++i) hidden[i].scratchpad = true;
    }
  }
  for (auto& v : hidden) v.onScreen = false;
  shown.insert(shown.end(), hidden.begin(), hidden.end());
  return shown;
}

// The match is returned as a copy, so callers may pass a temporary list and keep the result.
std::optional<View> viewById(const std::vector<View>& views, int64_t id) {
  for (const auto& v : views)
    if (v.id == id) return v;
  return std::nullopt;
}

nlohmann::json entryOf(const View& v) {
  json e = json::object();
  e[kCGWindowNumber] = v.id;
  // An unknown process id is left out instead of written as 0, and an empty title is left out
  // likewise, so readers must expect both keys to be absent.
  if (v.pid > 0) e[kCGWindowOwnerPID] = v.pid;
  e[kCGWindowBounds] = {
      {"X", v.frame.minX()}, {"Y", v.frame.minY()}, {"Width", v.frame.width()}, {"Height", v.frame.height()}};
  if (!v.title.empty()) e[kCGWindowName] = v.title;
  e[kCGWindowAlpha] = 1.0;
  e[kCGWindowIsOnscreen] = v.onScreen;
  e[kCGWindowLayer] = 0;
  return e;
}

std::vector<Screen> screensOf(const json& outputs) {
  std::vector<Screen> out;
  if (!outputs.is_array()) return out;
  for (const auto& o : outputs) {
    if (!o.is_object() || !o.value("active", false)) continue;
    Screen s{rectOf(o, "rect"), o.value("scale", 1.0)};
    // The focused output goes to the front and the others keep their order: A, B, C with the focus
    // on B gives B, A, C.
    if (o.value("focused", false))
      out.insert(out.begin(), s);
    else
      out.push_back(s);
  }
  return out;
}

}  // namespace db::sway
