#include "record/scene_writer.h"

#include <algorithm>
#include <set>

#include "ax/readers.h"
#include "record/screen_image.h"
#include "windows/window_list.h"

namespace db {

namespace {

// A window-list entry in scene shorthand ("id", "pid", "layer", "bounds",
// "title", "alpha", "onscreen"); other keys are left out.
json windowEntry(const json& e) {
  json out = json::object();
  if (auto n = entryNumber(e)) out["id"] = *n;
  if (auto p = entryPid(e)) out["pid"] = *p;
  if (e.contains(kCGWindowLayer)) out["layer"] = e[kCGWindowLayer];
  if (hasBounds(e)) out["bounds"] = sceneRect(entryRect(e));
  if (e.contains(kCGWindowName)) out["title"] = e[kCGWindowName];
  if (e.contains(kCGWindowAlpha)) out["alpha"] = e[kCGWindowAlpha];
  if (e.contains(kCGWindowIsOnscreen)) out["onscreen"] = e[kCGWindowIsOnscreen];
  return out;
}

// The recorded applications' pids in workspace order: those asked for, or
// every one with an entry in the window list.
std::vector<RunningApp> recordedApps(Bridge& b, const RecordOptions& o, const json& windowList) {
  std::set<int32_t> wanted(o.pids.begin(), o.pids.end());
  if (o.pids.empty())
    for (const json& e : windowList)
      if (auto p = entryPid(e)) wanted.insert(*p);
  std::vector<RunningApp> out;
  for (const RunningApp& a : b.platform.workspace.runningApplications())
    if (wanted.count(a.pid) && !a.terminated) out.push_back(a);
  return out;
}

// The scene id of a focus attribute's element, when it was recorded.
void putFocus(Bridge& b, const Element& app, const char* attribute, const char* key, const RecordedIds& ids,
              json& out) {
  auto e = elementAttr(b, app, attribute);
  if (!e) return;
  if (auto it = ids.byKey.find(e->key); it != ids.byKey.end()) out[key] = it->second;
}

// One application: workspace facts, windows, menu bar, context menus, focus.
json recordApp(Bridge& b, const RunningApp& a, const std::string& id, const RecordOptions& o) {
  json out = {{"pid", a.pid}};
  if (a.name) out["name"] = *a.name;
  if (a.bundleId) out["bundleId"] = *a.bundleId;
  if (a.hidden) out["hidden"] = true;
  if (a.activationPolicy != kActivationPolicyRegular) out["policy"] = a.activationPolicy;
  // The desktops recorded (AT-SPI on X11 and sway) answer the request to
  // expose web content once the shown pages have their trees: the walk
  // follows at once, without the pause a snapshot makes.
  enableWebAccessibility(b, a.pid);
  Element app = appElement(b, a.pid);
  RecordedIds ids;
  std::vector<Element> windows = elementsAttr(b, app, "AXWindows");
  // The menu bar is looked for first: a search through the application's
  // own interface then fetches what the window walk reads next.
  std::optional<Element> bar = elementAttr(b, app, "AXMenuBar");
  json list = json::array();
  for (size_t i = 0; i < windows.size(); ++i)
    list.push_back(recordElement(b, windows[i], id + ".w" + std::to_string(i), o.budget, ids));
  if (!list.empty()) out["windows"] = std::move(list);
  // Menus are recorded whole: closed ones may lie outside every display.
  WalkBudget menus = o.budget;
  menus.offscreenToo = true;
  if (bar) out["menuBar"] = recordElement(b, *bar, id + ".m", menus, ids);
  json context = json::array();
  for (const Element& c : children(b, app).list)
    if (str(b, c, "AXRole") == "AXMenu")
      context.push_back(recordElement(b, c, id + ".c" + std::to_string(context.size()), menus, ids));
  if (!context.empty()) out["contextMenus"] = std::move(context);
  for (const char* key : {"windows", "menuBar", "contextMenus"})
    if (out.contains(key)) linkTitleElements(out[key], ids);
  putFocus(b, app, "AXFocusedWindow", "focusedWindow", ids, out);
  putFocus(b, app, "AXMainWindow", "mainWindow", ids, out);
  putFocus(b, app, "AXFocusedUIElement", "focusedElement", ids, out);
  return out;
}

json displays(Bridge& b) {
  json out = json::array();
  for (const Screen& s : b.platform.workspace.screens())
    out.push_back({{"frame", sceneRect(s.frame)}, {"scale", sceneNumber(s.scale)}});
  return out;
}

// The pid of the system-wide focused application, or null.
json focusedApp(Bridge& b) {
  auto app = elementAttr(b, b.platform.ax.createSystemWide(), "AXFocusedApplication");
  if (!app) return nullptr;
  auto pid = b.platform.ax.getPid(*app);
  return pid ? json(*pid) : json(nullptr);
}

// The walks read every element's actions: the backend fetches them along
// with the rest of each element, for as long as the recording lasts.
struct ActionsAlong {
  Accessibility& ax;
  explicit ActionsAlong(Accessibility& a) : ax(a) { ax.readActionsAlong(true); }
  ~ActionsAlong() { ax.readActionsAlong(false); }
  ActionsAlong(const ActionsAlong&) = delete;
  ActionsAlong& operator=(const ActionsAlong&) = delete;
};

}  // namespace

json recordScene(Bridge& b, const RecordOptions& o) {
  ActionsAlong along(b.platform.ax);
  json rawList = onScreenWindowList(b);
  std::vector<RunningApp> running = recordedApps(b, o, rawList);
  std::set<int32_t> pids;
  for (const RunningApp& a : running) pids.insert(a.pid);
  json scene = json::object();
  scene["displays"] = displays(b);
  if (!b.platform.workspace.mainScreen()) scene["mainScreen"] = false;
  Point p = b.platform.events.pointerLocation();
  scene["pointer"] = {sceneNumber(p.x), sceneNumber(p.y)};
  auto front = b.platform.workspace.frontmostApplication();
  scene["frontmost"] = front && pids.count(*front) ? json(*front) : json(nullptr);
  json focused = focusedApp(b);
  scene["focusedApp"] = focused.is_number() && pids.count(focused.get<int32_t>()) ? focused : json(nullptr);
  json list = json::array();
  for (const json& e : rawList)
    if (auto pid = entryPid(e); pid && pids.count(*pid)) list.push_back(windowEntry(e));
  scene["windowList"] = std::move(list);
  json apps = json::array();
  for (const RunningApp& a : running) apps.push_back(recordApp(b, a, "a" + std::to_string(apps.size() + 1), o));
  scene["apps"] = std::move(apps);
  if (o.screen) scene["screen"] = {{"images", screenImages(b)}};
  return scene;
}

}  // namespace db
