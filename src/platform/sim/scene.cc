// Loading a simulated desktop from a JSON scene.
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/sim/sim_desktop.h"

namespace db::sim {

namespace {

// The order is x, y, width, height. A short array makes at() throw a json exception, which
// fromScene reports as a bad scene.
Rect rectOf(const json& a) {
  return Rect{a.at(0).get<double>(), a.at(1).get<double>(), a.at(2).get<double>(), a.at(3).get<double>()};
}

// A window-list entry from scene shorthand; unknown keys pass through as given,
// so missing or mistyped keys can be staged.
json windowEntry(const json& desc) {
  static const std::map<std::string, const char*> keys = {{"id", kCGWindowNumber},   {"pid", kCGWindowOwnerPID},
                                                          {"layer", kCGWindowLayer}, {"title", kCGWindowName},
                                                          {"alpha", kCGWindowAlpha}, {"onscreen", kCGWindowIsOnscreen}};
  json e = json::object();
  // Bounds of [10, 20, 300, 200] become X 10, Y 20, Width 300, Height 200. Bounds of another shape
  // reach the last branch and keep their given key and value.
  for (const auto& [k, v] : desc.items()) {
    if (auto it = keys.find(k); it != keys.end())
      e[it->second] = v;
    else if (k == "bounds" && v.is_array() && v.size() == 4)
      e[kCGWindowBounds] = json{{"X", v[0]}, {"Y", v[1]}, {"Width", v[2]}, {"Height", v[3]}};
    else
      e[k] = v;
  }
  return e;
}

void loadApp(SimDesktop& d, const json& desc) {
  App a;
  a.info.pid = desc.at("pid").get<int32_t>();
  if (desc.contains("name") && desc["name"].is_string()) a.info.name = desc["name"].get<std::string>();
  if (desc.contains("bundleId") && desc["bundleId"].is_string()) a.info.bundleId = desc["bundleId"].get<std::string>();
  a.info.hidden = desc.value("hidden", false);
  a.info.terminated = desc.value("terminated", false);
  a.info.activationPolicy = desc.value("policy", 0);
  a.responds = desc.value("responds", true);
  // Scene times are milliseconds after kStart, the clock counts seconds: 500 gives kStart + 0.5.
  // Without the key the hang ended a million seconds before kStart, so it does not apply.
  a.hangUntil = SimDesktop::kStart + desc.value("hangUntilMs", -1e9) / 1000.0;
  if (desc.contains("activation")) {
    const json& act = desc["activation"];
    a.frontAfterMs = act.value("afterMs", 0.0);
    a.frontOnActivation = act.value("onAttempt", 1);
    a.frontNever = act.value("never", false);
  }
  if (desc.contains("attrs")) a.attrs = desc["attrs"];
  // The pid is copied first because the app is moved into the map on the next line.
  int32_t pid = a.info.pid;
  d.apps[pid] = std::move(a);
  d.appOrder.push_back(pid);
  App& app = d.apps[pid];
  // The app keeps node ids, not nodes. addNode returns the id, which is a generated one when the
  // scene names none.
  for (const auto& w : listOf(desc, "windows")) app.windows.push_back(d.addNode(pid, w, ""));
  if (desc.contains("menuBar")) app.menuBar = d.addNode(pid, desc["menuBar"], "");
  for (const auto& m : listOf(desc, "contextMenus")) app.contextMenus.push_back(d.addNode(pid, m, ""));
  // Focus defaults to the first window and the main window defaults to the focused one, so naming
  // only focusedWindow moves both.
  app.focusedWindow = desc.value("focusedWindow", app.windows.empty() ? "" : app.windows.front());
  app.mainWindow = desc.value("mainWindow", app.focusedWindow);
  app.focusedElement = desc.value("focusedElement", "");
}

// Window-list entries made from the apps' window nodes that have numbers.
json derivedWindowList(SimDesktop& d) {
  // The first entry is the frontmost window, as raiseWindow assumes, so apps listed earlier in the
  // scene start in front of later ones.
  json list = json::array();
  for (int32_t pid : d.appOrder) {
    for (const auto& id : d.apps[pid].windows) {
      Node& n = d.node(id);
      // Without a number there is nothing to tie a list entry to the node, so such a window exists
      // for accessibility only.
      if (!n.windowNumber) continue;
      json e = {{kCGWindowNumber, *n.windowNumber},
                {kCGWindowOwnerPID, pid},
                {kCGWindowLayer, 0},
                {kCGWindowIsOnscreen, true},
                {kCGWindowAlpha, 1.0}};
      if (n.attrs.contains("AXTitle") && n.attrs["AXTitle"].is_string()) e[kCGWindowName] = n.attrs["AXTitle"];
      // Bounds need both halves; a window with only a position or only a size gets an entry
      // without bounds.
      if (n.attrs.contains("AXPosition") && n.attrs.contains("AXSize")) {
        const json& p = n.attrs["AXPosition"]["point"];
        const json& s = n.attrs["AXSize"]["size"];
        e[kCGWindowBounds] = {{"X", p[0]}, {"Y", p[1]}, {"Width", s[0]}, {"Height", s[1]}};
      }
      list.push_back(e);
    }
  }
  return list;
}

}  // namespace

std::unique_ptr<SimDesktop> SimDesktop::fromScene(const json& scene) {
  if (!scene.is_object()) throw std::runtime_error("a scene is a JSON object");
  auto d = std::make_unique<SimDesktop>();
  // Json errors from wrong types or missing keys are rewrapped below. A runtime_error, such as
  // addNode's duplicate id, passes through with its own text.
  try {
    d->trusted = scene.value("trusted", true);
    d->screenRecording = scene.value("screenRecording", true);
    d->captureAvailable = scene.value("captureAvailable", true);
    if (scene.contains("displays")) {
      // The constructor has already added a default display, which must go before the scene's own
      // are added. An empty array therefore gives a desktop without displays.
      d->displays.clear();
      for (const auto& s : scene["displays"]) d->displays.push_back({rectOf(s.at("frame")), s.value("scale", 1.0)});
    }
    d->hasMainScreen = scene.value("mainScreen", true);
    if (scene.contains("screen")) d->loadScreen(scene["screen"]);
    if (scene.contains("pointer"))
      d->pointer = {scene["pointer"].at(0).get<double>(), scene["pointer"].at(1).get<double>()};
    // Apps load before the window list because derivedWindowList reads their nodes.
    for (const auto& a : listOf(scene, "apps")) loadApp(*d, a);
    if (scene.contains("frontmost") && !scene["frontmost"].is_null()) d->frontmost = scene["frontmost"].get<int32_t>();
    if (scene.contains("focusedApp") && !scene["focusedApp"].is_null())
      d->focusedApp = scene["focusedApp"].get<int32_t>();
    if (scene.contains("systemWide")) d->systemWideAttrs = scene["systemWide"];
    if (scene.contains("windowList")) {
      // Entries that are not objects are kept as they are, and copyWindowInfo hands them on in its
      // full listing.
      for (const auto& e : scene["windowList"]) d->windowList.push_back(e.is_object() ? windowEntry(e) : e);
    } else {
      d->windowList = derivedWindowList(*d);
    }
  } catch (const json::exception& e) {
    throw std::runtime_error(std::string("bad scene: ") + e.what());
  }
  return d;
}

std::unique_ptr<SimDesktop> SimDesktop::fromSceneFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read scene " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  // Parsing runs with exceptions off, so bad text yields a discarded value and the error below can
  // name the path.
  json scene = json::parse(ss.str(), nullptr, false);
  if (scene.is_discarded()) throw std::runtime_error("scene " + path + " is not JSON");
  return fromScene(scene);
}

}  // namespace db::sim
