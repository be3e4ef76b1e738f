/*
 * Simulates a whole desktop in memory behind the platform interfaces, with one object answering
 * for all of them. Elements are string keys that lead to entries in the app and node tables, so
 * each accessibility call parses the key, checks whether the owning app answers, then reads or
 * changes the entry. Time is virtual: sleeping moves the clock and runs the callbacks that fall
 * due, which is how delayed raises and activations happen. The window list is a separate JSON
 * array, front window first, which raises reorder and position or size writes keep in step with
 * the nodes. Hooks, rules and effects staged on a node can replace or extend the built-in
 * behaviour.
 */
#include "platform/sim/sim_desktop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <set>
#include <stdexcept>

namespace db::sim {

namespace {

constexpr const char* kSystemWideKey = "sys";

// Keys look like "app:42" for an application and "n:ok" for the node with id ok; the prefixes keep
// the two kinds apart in one string.
std::string appKey(int32_t pid) { return "app:" + std::to_string(pid); }
std::string nodeKey(const std::string& id) { return "n:" + id; }

bool isAppKey(const std::string& k) { return k.rfind("app:", 0) == 0; }
bool isNodeKey(const std::string& k) { return k.rfind("n:", 0) == 0; }

// Call this only after isAppKey: it skips the four characters of the prefix, and stoi throws when
// no number follows.
int32_t pidOfAppKey(const std::string& k) { return std::stoi(k.substr(4)); }

}  // namespace

// A missing key gives a shared empty array, so callers can loop without a check. The result is a
// reference into desc and must not outlive it.
const json& listOf(const json& desc, const char* key) {
  static const json none = json::array();
  auto it = desc.find(key);
  return it == desc.end() ? none : *it;
}

// Writes the tagged form that decode reads: elements, points and sizes become one-key objects,
// while strings, numbers and booleans stay plain. Element keys keep their prefix, which decode
// recognises.
json encodeValue(const Value& v) {
  return std::visit(
      [](const auto& x) -> json {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>)
          return nullptr;
        else if constexpr (std::is_same_v<T, Element>)
          return json{{"element", x.key}};
        else if constexpr (std::is_same_v<T, std::vector<Element>>) {
          json a = json::array();
          for (const auto& e : x) a.push_back(e.key);
          return json{{"elements", a}};
        } else if constexpr (std::is_same_v<T, std::string>)
          return x;
        else if constexpr (std::is_same_v<T, double>)
          return x;
        else if constexpr (std::is_same_v<T, bool>)
          return x;
        else if constexpr (std::is_same_v<T, Point>)
          return json{{"point", {x.x, x.y}}};
        else if constexpr (std::is_same_v<T, Size>)
          return json{{"size", {x.w, x.h}}};
        else
          return json{{"other", x.what}};
      },
      v);
}

// One display of 1440 by 900 points at scale 2, until a scene replaces it.
SimDesktop::SimDesktop() { displays.push_back({Rect{0, 0, 1440, 900}, 2}); }
SimDesktop::~SimDesktop() = default;

// The bundle holds references to this object, so it must not be used after the desktop is
// destroyed.
Platform SimDesktop::platform() { return Platform{*this, *this, *this, *this, *this, *this, *this}; }

Node& SimDesktop::node(const std::string& id) {
  auto it = nodes.find(id);
  if (it == nodes.end()) throw std::runtime_error("no node " + id);
  return it->second;
}

App& SimDesktop::app(int32_t pid) {
  auto it = apps.find(pid);
  if (it == apps.end()) throw std::runtime_error("no app " + std::to_string(pid));
  return it->second;
}

Element SimDesktop::elementOf(const std::string& nodeId) { return Element{nullptr, nodeKey(nodeId)}; }
Element SimDesktop::appElementOf(int32_t pid) { return Element{nullptr, appKey(pid)}; }

// ---------------------------------------------------------------- time

void SimDesktop::at(double t, std::function<void()> fn) { schedule_.emplace(t, std::move(fn)); }

// Runs due callbacks in time order, each with the clock at its own time. From 10.0 with callbacks
// at 10.2 and 10.5, advancing to 10.4 runs the first at 10.2 and leaves the clock at 10.4.
void SimDesktop::advanceTo(double t) {
  while (!schedule_.empty() && schedule_.begin()->first <= t) {
    auto it = schedule_.begin();
    // A callback may itself sleep and push the clock past later entries, so max keeps time from
    // running backwards.
    now_ = std::max(now_, it->first);
    // The callback is taken out and its entry erased before it runs, because it may schedule more
    // work or advance time again. The loop then looks up the earliest entry afresh.
    auto fn = std::move(it->second);
    schedule_.erase(it);
    fn();
  }
  now_ = std::max(now_, t);
}

double SimDesktop::now() { return now_; }
void SimDesktop::sleep(double seconds) {
  // A zero or negative sleep returns without running callbacks, even ones that are already due.
  if (seconds > 0) advanceTo(now_ + seconds);
}
// A deadline in the past is lifted to the present, so callbacks due by now still run.
void SimDesktop::runUntil(double until) { advanceTo(std::max(until, now_)); }

bool SimDesktop::waitFor(Signal& signal, double seconds) {
  // Workers of the simulated desktop finish at once in real time; one that
  // does not within a real second is taken to run past the deadline.
  if (signal.try_acquire_for(std::chrono::seconds(1))) return true;
  // The whole timeout is charged to the virtual clock, so callbacks due within it run before the
  // caller sees the failure.
  sleep(seconds);
  return false;
}

// ---------------------------------------------------------------- nodes

std::string SimDesktop::addNode(int32_t pid, const json& desc, const std::string& parent) {
  Node n;
  n.pid = pid;
  n.parent = parent;
  n.id = desc.value("id", "");
  if (n.id.empty()) n.id = "_" + std::to_string(++autoId_);
  // Ids are unique across all apps, since nodes share one table. A parent is stored before its
  // children are added, so a child repeating its parent's id is caught too.
  if (nodes.count(n.id)) throw std::runtime_error("duplicate node id " + n.id);
  static const std::map<std::string, std::string> shorthand = {{"role", "AXRole"},
                                                               {"subrole", "AXSubrole"},
                                                               {"title", "AXTitle"},
                                                               {"description", "AXDescription"},
                                                               {"value", "AXValue"},
                                                               {"help", "AXHelp"},
                                                               {"placeholder", "AXPlaceholderValue"},
                                                               {"enabled", "AXEnabled"},
                                                               {"focused", "AXFocused"},
                                                               {"selected", "AXSelected"},
                                                               {"modal", "AXModal"}};
  // Shorthand comes first, then frame, then attrs, so an explicit entry in attrs wins over both.
  for (const auto& [k, attr] : shorthand)
    if (desc.contains(k)) n.attrs[attr] = desc[k];
  // A frame of [10, 20, 300, 40] is stored as the point 10, 20 and the size 300, 40, the two
  // tagged forms that deepestAt and decode expect.
  if (desc.contains("frame")) {
    const json& f = desc["frame"];
    n.attrs["AXPosition"] = json{{"point", {f.at(0), f.at(1)}}};
    n.attrs["AXSize"] = json{{"size", {f.at(2), f.at(3)}}};
  }
  if (desc.contains("attrs"))
    for (const auto& [k, v] : desc["attrs"].items()) n.attrs[k] = v;
  if (desc.contains("actions")) n.actions = desc["actions"].get<std::vector<std::string>>();
  if (desc.contains("refuse"))
    for (const auto& [k, v] : desc["refuse"].items()) n.refuse[k] = v.get<int>();
  if (desc.contains("on"))
    for (const auto& [k, v] : desc["on"].items()) n.onAction[k] = v;
  if (desc.contains("set"))
    for (const auto& [k, v] : desc["set"].items()) n.setRules[k] = v;
  if (desc.contains("windowNumber")) n.windowNumber = desc["windowNumber"].get<uint32_t>();
  n.windowCode = desc.value("windowCode", 0);
  n.raiseAfterMs = desc.value("raiseAfterMs", 0.0);
  // The id is copied because n is moved into the table on the next line.
  std::string id = n.id;
  nodes[id] = std::move(n);
  for (const auto& c : listOf(desc, "children")) nodes[id].children.push_back(addNode(pid, c, id));
  // Lazy children are full nodes from the start, with their parent set, but AXChildren does not
  // list them until openMenuOf copies them into children.
  for (const auto& c : listOf(desc, "lazyChildren")) nodes[id].lazyChildren.push_back(addNode(pid, c, id));
  return id;
}

// Turns stored JSON into an attribute value by its type, and for objects by the first known tag.
// Anything unrecognised becomes an OtherValue holding its JSON text.
Value SimDesktop::decode(const json& v) const {
  if (v.is_null()) return std::monostate{};
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>();
  if (v.is_object()) {
    if (v.contains("element")) {
      std::string k = v["element"].get<std::string>();
      // Scenes may name an element by bare node id: "ok" becomes "n:ok", while keys that already
      // have a known form are kept.
      return Element{nullptr, isAppKey(k) || k == kSystemWideKey || isNodeKey(k) ? k : nodeKey(k)};
    }
    if (v.contains("elements")) {
      std::vector<Element> list;
      for (const auto& k : v["elements"]) {
        std::string s = k.get<std::string>();
        list.push_back(Element{nullptr, isAppKey(s) || isNodeKey(s) ? s : nodeKey(s)});
      }
      return list;
    }
    if (v.contains("point")) return Point{v["point"].at(0).get<double>(), v["point"].at(1).get<double>()};
    if (v.contains("size")) return Size{v["size"].at(0).get<double>(), v["size"].at(1).get<double>()};
    if (v.contains("other")) return OtherValue{v["other"].dump()};
  }
  return OtherValue{v.dump()};
}

// Decides whether a call to the app gets through. An app that does not respond costs the caller
// its full timeout in virtual time, and the call fails even if the hang ends during that sleep. A
// pid without an app entry counts as answering.
bool SimDesktop::answers(int32_t pid) {
  auto it = apps.find(pid);
  if (it == apps.end()) return true;
  App& a = it->second;
  if (a.responds && now_ >= a.hangUntil) return true;
  sleep(a.timeout);
  return false;
}

// ---------------------------------------------------------------- accessibility

void SimDesktop::logAx(const std::string& line) {
  // The two lists grow together, so the same index gives a line and its time.
  axLog.push_back(line);
  axLogMs.push_back(elapsedMs());
}

bool SimDesktop::isProcessTrusted() { return trusted; }
void SimDesktop::requestTrust() { logAx("requestTrust"); }

Element SimDesktop::createApplication(int32_t pid) { return appElementOf(pid); }

void SimDesktop::setMessagingTimeout(const Element& e, float seconds) {
  // Timeouts are kept per app and are what answers() sleeps; one set on another kind of element,
  // the system-wide one included, is ignored.
  if (!isAppKey(e.key)) return;
  auto it = apps.find(pidOfAppKey(e.key));
  if (it != apps.end()) it->second.timeout = seconds;
}

Element SimDesktop::createSystemWide() { return Element{nullptr, kSystemWideKey}; }

AXResult SimDesktop::copyAttributeValue(const Element& e, const std::string& name) {
  // Counting comes before any check, so failed reads count as well. The hook also runs first, so a
  // change it makes is visible to this very read.
  ++reads[e.key];
  ++totalReads;
  if (onRead) onRead(e.key, name);
  if (e.key == kSystemWideKey) {
    if (systemWideAttrs.contains(name)) {
      const json& v = systemWideAttrs[name];
      // An attribute stored as an object with an "error" key makes the read fail with that code;
      // readApp and readNode follow the same convention.
      if (v.is_object() && v.contains("error")) return {v["error"].get<int>(), {}};
      return {kAXSuccess, decode(v)};
    }
    if (name == "AXFocusedApplication") {
      // With no focused app set, the frontmost one is reported; with neither, the attribute has no
      // value.
      auto pid = focusedApp ? focusedApp : frontmost;
      if (!pid) return {kAXErrorNoValue, {}};
      return {kAXSuccess, appElementOf(*pid)};
    }
    return {kAXErrorAttributeUnsupported, {}};
  }
  if (isAppKey(e.key)) {
    int32_t pid = pidOfAppKey(e.key);
    auto it = apps.find(pid);
    // An unknown or terminated app fails at once, whereas a hanging one first uses up its timeout
    // in answers().
    if (it == apps.end() || it->second.info.terminated) return {kAXErrorCannotComplete, {}};
    if (!answers(pid)) return {kAXErrorCannotComplete, {}};
    return readApp(it->second, name);
  }
  auto it = nodes.find(e.key.substr(2));
  if (!isNodeKey(e.key) || it == nodes.end()) return {kAXErrorInvalidUIElement, {}};
  if (!answers(it->second.pid)) return {kAXErrorCannotComplete, {}};
  return readNode(it->second, name);
}

AXResult SimDesktop::readApp(App& a, const std::string& name) {
  auto encoded = [&](const json& v) -> AXResult {
    if (v.is_object() && v.contains("error")) return {v["error"].get<int>(), {}};
    return {kAXSuccess, decode(v)};
  };
  // Stored attributes win over the values built below. setAttributeValue writes here too, so once
  // AXFocusedWindow is written on an app, reads return that value instead of the focusedWindow
  // field.
  if (a.attrs.contains(name)) return encoded(a.attrs[name]);
  auto one = [&](const std::string& id) -> AXResult {
    // An id that names no node reads as no value rather than as a broken element.
    if (id.empty() || !nodes.count(id)) return {kAXErrorNoValue, {}};
    return {kAXSuccess, elementOf(id)};
  };
  if (name == "AXRole") return {kAXSuccess, std::string("AXApplication")};
  if (name == "AXTitle") return {kAXSuccess, a.info.name.value_or("")};
  if (name == "AXWindows") {
    std::vector<Element> list;
    for (const auto& w : a.windows) list.push_back(elementOf(w));
    return {kAXSuccess, list};
  }
  if (name == "AXChildren") {
    std::vector<Element> list;
    for (const auto& w : a.windows) list.push_back(elementOf(w));
    if (!a.menuBar.empty()) list.push_back(elementOf(a.menuBar));
    for (const auto& m : a.contextMenus) list.push_back(elementOf(m));
    return {kAXSuccess, list};
  }
  if (name == "AXMenuBar") return one(a.menuBar);
  if (name == "AXFocusedWindow") return one(a.focusedWindow);
  if (name == "AXMainWindow") return one(a.mainWindow);
  if (name == "AXFocusedUIElement") return one(a.focusedElement);
  return {kAXErrorAttributeUnsupported, {}};
}

AXResult SimDesktop::readNode(Node& n, const std::string& name) {
  // As with apps, a stored attribute hides the tree: a node with its own AXChildren entry reports
  // that, whatever its children list holds.
  if (n.attrs.contains(name)) {
    const json& v = n.attrs[name];
    if (v.is_object() && v.contains("error")) return {v["error"].get<int>(), {}};
    return {kAXSuccess, decode(v)};
  }
  if (name == "AXChildren") {
    std::vector<Element> list;
    for (const auto& c : n.children) list.push_back(elementOf(c));
    return {kAXSuccess, list};
  }
  // A node without a parent node reports its application as the parent, so walking upwards ends at
  // the app element.
  if (name == "AXParent") return {kAXSuccess, n.parent.empty() ? appElementOf(n.pid) : elementOf(n.parent)};
  return {kAXErrorAttributeUnsupported, {}};
}

int SimDesktop::setAttributeValue(const Element& e, const std::string& name, const Value& v) {
  // Logged before any check, so the log also holds writes that fail.
  logAx("set " + e.key + " " + name + " " + encodeValue(v).dump());
  if (isAppKey(e.key)) {
    int32_t pid = pidOfAppKey(e.key);
    auto it = apps.find(pid);
    if (it == apps.end() || !answers(pid)) return kAXErrorCannotComplete;
    it->second.attrs[name] = encodeValue(v);
    return kAXSuccess;
  }
  auto it = nodes.find(isNodeKey(e.key) ? e.key.substr(2) : "");
  if (it == nodes.end()) return kAXErrorInvalidUIElement;
  if (!answers(it->second.pid)) return kAXErrorCannotComplete;
  return writeNode(it->second, name, v);
}

int SimDesktop::writeNode(Node& n, const std::string& name, const Value& v) {
  // A hook takes over the write completely: rules, focus tracking and the window list are left to
  // it.
  if (auto h = n.setHooks.find(name); h != n.setHooks.end()) return h->second(*this, v);
  json stored = encodeValue(v);
  // Rules are tried in this order: a code refuses the write, ignore reports success but stores
  // nothing, and reformat goes on with a different stored value.
  if (auto r = n.setRules.find(name); r != n.setRules.end()) {
    const json& rule = r->second;
    if (rule.contains("code")) return rule["code"].get<int>();
    if (rule.value("ignore", false)) return kAXSuccess;
    if (rule.contains("reformat")) stored = rule["reformat"];
  }
  App* a = apps.count(n.pid) ? &apps[n.pid] : nullptr;
  if (name == "AXFocused" && std::holds_alternative<bool>(v) && a) {
    if (std::get<bool>(v)) {
      // The old holder loses focus before the new one is recorded. Focusing the same node again
      // still ends as true, because its attribute is stored further down. Writing false leaves
      // focusedElement alone.
      if (!a->focusedElement.empty() && nodes.count(a->focusedElement))
        nodes[a->focusedElement].attrs["AXFocused"] = false;
      a->focusedElement = n.id;
    }
  }
  if (name == "AXMain" && v == Value{true} && a) {
    a->mainWindow = n.id;
    a->focusedWindow = n.id;
  }
  n.attrs[name] = stored;
  // The window list keeps its own bounds, so a moved or resized window is updated there as well. A
  // position changes only X and Y, a size only Width and Height.
  if ((name == "AXPosition" || name == "AXSize") && n.windowNumber) {
    for (auto& entry : windowList) {
      if (!entry.is_object() || entry.value(kCGWindowNumber, json()) != json(*n.windowNumber)) continue;
      json& bounds = entry[kCGWindowBounds];
      if (auto* p = std::get_if<Point>(&v)) bounds["X"] = p->x, bounds["Y"] = p->y;
      if (auto* s = std::get_if<Size>(&v)) bounds["Width"] = s->w, bounds["Height"] = s->h;
    }
  }
  return kAXSuccess;
}

// Opens the first child that is a menu and marks this item selected. An item without a menu child
// is left unchanged.
void SimDesktop::openMenuOf(Node& n) {
  for (const auto& c : n.children) {
    Node& m = nodes[c];
    if (m.attrs.value("AXRole", "") != "AXMenu") continue;
    n.attrs["AXSelected"] = true;
    // Filled only when nothing is listed yet, so opening an open menu again does not reset
    // children that effects have changed.
    if (m.children.empty() && !m.lazyChildren.empty()) m.children = m.lazyChildren;
    return;
  }
}

void SimDesktop::closeMenu(Node& menu) {
  // Only the listing is dropped. The item nodes stay in the table, so elements a caller still
  // holds keep resolving.
  if (!menu.lazyChildren.empty()) menu.children.clear();
  if (!menu.parent.empty() && nodes.count(menu.parent)) nodes[menu.parent].attrs["AXSelected"] = false;
}

int SimDesktop::performAction(const Element& e, const std::string& action) {
  logAx("perform " + e.key + " " + action);
  auto it = nodes.find(isNodeKey(e.key) ? e.key.substr(2) : "");
  // An application element is valid but takes no actions here, so it gets a different error from a
  // key that leads to no node.
  if (it == nodes.end()) return isAppKey(e.key) ? kAXErrorActionUnsupported : kAXErrorInvalidUIElement;
  Node& n = it->second;
  if (!answers(n.pid)) return kAXErrorCannotComplete;
  // A hook replaces everything below it. A refusal is checked before the action list, so its code
  // is returned even for an action the node does not list.
  if (auto h = n.actionHooks.find(action); h != n.actionHooks.end()) return h->second(*this);
  if (auto r = n.refuse.find(action); r != n.refuse.end()) return r->second;
  if (std::find(n.actions.begin(), n.actions.end(), action) == n.actions.end()) return kAXErrorActionUnsupported;
  std::string role = n.attrs.value("AXRole", "");
  if ((action == "AXPress" || action == "AXPick" || action == "AXShowMenu") &&
      (role == "AXMenuBarItem" || role == "AXMenuItem"))
    openMenuOf(n);
  if (action == "AXCancel" && role == "AXMenu") closeMenu(n);
  if (action == "AXRaise" && n.windowNumber) {
    uint32_t number = *n.windowNumber;
    if (n.raiseAfterMs <= 0)
      raiseWindow(number);
    else
      at(now_ + n.raiseAfterMs / 1000.0, [this, number] { raiseWindow(number); });
    // The focused window changes at once, even when the raise itself is delayed.
    if (apps.count(n.pid)) apps[n.pid].focusedWindow = n.id;
  }
  // Staged effects run after the built-in behaviour, so they can add to it or undo it.
  if (auto on = n.onAction.find(action); on != n.onAction.end()) runEffects(on->second);
  return kAXSuccess;
}

// Applies the effects in order; each object does the first thing matched below, and one with no
// known key does nothing. A missing node id throws through node().
void SimDesktop::runEffects(const json& effects) {
  for (const auto& fx : effects) {
    if (fx.contains("set")) {
      const json& s = fx["set"];
      // This writes the attribute directly, without the hooks, rules, focus tracking and window
      // list updates of writeNode.
      node(s.at(0).get<std::string>()).attrs[s.at(1).get<std::string>()] = s.at(2);
    } else if (fx.contains("remove")) {
      std::string id = fx["remove"].get<std::string>();
      Node& n = node(id);
      // Removal only unlinks the node from its parent's children. The node stays in the table, so
      // its old element can still be read and its id cannot be used again.
      if (!n.parent.empty()) {
        auto& sib = node(n.parent).children;
        sib.erase(std::remove(sib.begin(), sib.end(), id), sib.end());
      }
    } else if (fx.contains("insert")) {
      const json& s = fx["insert"];
      std::string parent = s.at(0).get<std::string>();
      // addNode records the parent but does not link the new node into its list, so that is done
      // here.
      std::string id = addNode(node(parent).pid, s.at(2), parent);
      auto& sib = node(parent).children;
      // An index past the end appends: 9 with three children becomes 3.
      size_t index = std::min<size_t>(s.at(1).get<size_t>(), sib.size());
      sib.insert(sib.begin() + static_cast<long>(index), id);
    } else if (fx.contains("front")) {
      int32_t pid = fx["front"].get<int32_t>();
      frontmost = pid;
      focusedApp = pid;
      raiseApp(pid);
    } else if (fx.contains("raise")) {
      raiseWindow(fx["raise"].get<uint32_t>());
    } else if (fx.contains("focus")) {
      std::string id = fx["focus"].get<std::string>();
      app(node(id).pid).focusedElement = id;
    }
  }
}

std::vector<std::string> SimDesktop::copyActionNames(const Element& e) {
  auto it = nodes.find(isNodeKey(e.key) ? e.key.substr(2) : "");
  // A missing node and an app that does not answer both give an empty list, so callers cannot tell
  // them from a node without actions.
  if (it == nodes.end() || !answers(it->second.pid)) return {};
  return it->second.actions;
}

namespace {

// A childless element of a wrapper role with no title or description.
bool isEmptyWrapper(const Node& n) {
  if (!n.children.empty()) return false;
  // A missing role, or one that is not a string, counts as AXUnknown and so as a wrapper role.
  std::string role = n.attrs.value("AXRole", json()).is_string() ? n.attrs["AXRole"].get<std::string>() : "AXUnknown";
  if (role != "AXGroup" && role != "AXGeneric" && role != "AXUnknown") return false;
  for (const char* name : {"AXTitle", "AXDescription"})
    if (auto it = n.attrs.find(name); it != n.attrs.end() && it->is_string() && !it->get<std::string>().empty())
      return false;
  return true;
}

}  // namespace

// Finds the innermost node under the point, or nothing when the node lacks a position or size or
// does not contain the point. Children are searched only then, so a child sticking out of its
// parent cannot be hit there.
std::optional<std::string> SimDesktop::deepestAt(const std::string& id, Point p) {
  Node& n = nodes[id];
  const json& pos = n.attrs.value("AXPosition", json());
  const json& size = n.attrs.value("AXSize", json());
  if (!pos.contains("point") || !size.contains("size")) return std::nullopt;
  Rect r{pos["point"][0].get<double>(), pos["point"][1].get<double>(), size["size"][0].get<double>(),
         size["size"][1].get<double>()};
  if (!r.contains(p)) return std::nullopt;
  // An empty anonymous wrapper laid over its siblings (a web page's overlay)
  // does not catch the point when a sibling below it holds an element there.
  std::optional<std::string> wrapper;
  // Later children lie on top, so the search goes backwards. With a button and then an empty group
  // both under the point, the group is found first and only remembered, and the button is
  // returned.
  for (auto c = n.children.rbegin(); c != n.children.rend(); ++c) {
    auto d = deepestAt(*c, p);
    if (!d) continue;
    if (!isEmptyWrapper(nodes[*d])) return d;
    if (!wrapper) wrapper = d;
  }
  // With nothing better below, the topmost wrapper wins over this node; without a wrapper the node
  // itself is the hit.
  return wrapper ? wrapper : id;
}

std::pair<int, Element> SimDesktop::copyElementAtPosition(const Element& e, float x, float y) {
  if (!isAppKey(e.key)) return {kAXErrorIllegalArgument, {}};
  int32_t pid = pidOfAppKey(e.key);
  auto it = apps.find(pid);
  if (it == apps.end()) return {kAXErrorCannotComplete, {}};
  if (!answers(pid)) return {kAXErrorCannotComplete, {}};
  // Context menus come before windows because they lie over them. Within each list the first entry
  // that holds the point wins.
  for (const auto& m : it->second.contextMenus)
    if (auto d = deepestAt(m, {x, y})) return {kAXSuccess, elementOf(*d)};
  for (const auto& w : it->second.windows)
    if (auto d = deepestAt(w, {x, y})) return {kAXSuccess, elementOf(*d)};
  return {kAXErrorNoValue, {}};
}

std::optional<int32_t> SimDesktop::getPid(const Element& e) {
  // The pid comes from the key alone, without a check that the app exists. No path here calls
  // answers(), so a hanging app costs no time.
  if (isAppKey(e.key)) return pidOfAppKey(e.key);
  auto it = nodes.find(isNodeKey(e.key) ? e.key.substr(2) : "");
  if (it == nodes.end()) return std::nullopt;
  return it->second.pid;
}

std::pair<int, uint32_t> SimDesktop::getWindow(const Element& e) {
  auto it = nodes.find(isNodeKey(e.key) ? e.key.substr(2) : "");
  if (it == nodes.end()) return {kAXErrorInvalidUIElement, 0};
  if (!answers(it->second.pid)) return {kAXErrorCannotComplete, 0};
  // A nonzero windowCode stages a failing lookup and wins over a number the node may have.
  if (it->second.windowCode != 0) return {it->second.windowCode, 0};
  if (!it->second.windowNumber) return {kAXErrorFailure, 0};
  return {kAXSuccess, *it->second.windowNumber};
}

// ---------------------------------------------------------------- window server

json SimDesktop::copyWindowInfo(uint32_t options, uint32_t window) {
  json out = json::array();
  for (const auto& entry : windowList) {
    // With this option only entries with the given number are returned, whether or not they are on
    // screen or their app is hidden.
    if (options & kCGWindowListOptionIncludingWindow) {
      if (entry.is_object() && entry.value(kCGWindowNumber, json()) == json(window)) out.push_back(entry);
      continue;
    }
    if (entry.is_object()) {
      // A missing on-screen key counts as on screen; only an explicit false drops the entry.
      if (entry.value(kCGWindowIsOnscreen, json(true)) == json(false)) continue;
      json owner = entry.value(kCGWindowOwnerPID, json());
      // An entry whose owner is missing, is not an integer or names no known app is kept, since
      // there is no app state to filter by.
      if (owner.is_number_integer() && apps.count(owner.get<int32_t>())) {
        const App& a = apps[owner.get<int32_t>()];
        if (a.info.hidden || a.info.terminated) continue;
      }
    }
    out.push_back(entry);
  }
  return out;
}

bool SimDesktop::preflightScreenCaptureAccess() { return screenRecording; }
void SimDesktop::requestScreenCaptureAccess() { logAx("requestScreenCapture"); }

void SimDesktop::raiseWindow(uint32_t number) {
  auto it = std::find_if(windowList.begin(), windowList.end(), [&](const json& e) {
    return e.is_object() && e.value(kCGWindowNumber, json()) == json(number);
  });
  if (it == windowList.end()) return;
  // The entry is copied first because erasing it invalidates the iterator. An unknown number has
  // already returned without a change.
  json entry = *it;
  windowList.erase(it);
  windowList.insert(windowList.begin(), entry);
}

// Moves the app's windows to the front and keeps the order inside both groups: owners 1, 2, 1, 3
// become 1, 1, 2, 3 when app 1 is raised.
void SimDesktop::raiseApp(int32_t pid) {
  json mine = json::array(), rest = json::array();
  for (const auto& e : windowList) {
    bool own = e.is_object() && e.value(kCGWindowOwnerPID, json()) == json(pid);
    (own ? mine : rest).push_back(e);
  }
  for (const auto& e : rest) mine.push_back(e);
  windowList = mine;
}

// ---------------------------------------------------------------- events

Point SimDesktop::pointerLocation() { return pointer; }

void SimDesktop::record(std::optional<int32_t> pid, const Event& e) {
  // The event is logged before the hook runs, so the hook finds it already at the end of the list.
  events.push_back({elapsedMs(), pid, e});
  if (onEvent) onEvent(events.back());
}

void SimDesktop::post(const Event& e) {
  // Only these types move the pointer; scroll and key events leave it in place. postToPid does not
  // move it for any type.
  static const std::set<int> pointerMoves = {
      kCGEventLeftMouseDown, kCGEventLeftMouseUp,      kCGEventRightMouseDown,    kCGEventRightMouseUp,
      kCGEventMouseMoved,    kCGEventLeftMouseDragged, kCGEventRightMouseDragged, kCGEventOtherMouseDown,
      kCGEventOtherMouseUp,  kCGEventOtherMouseDragged};
  if (pointerMoves.count(e.type)) pointer = e.location;
  record(std::nullopt, e);
}

void SimDesktop::postToPid(int32_t pid, const Event& e) { record(pid, e); }

// ---------------------------------------------------------------- workspace

std::optional<int32_t> SimDesktop::frontmostApplication() { return frontmost; }

// Apps come in the order they were loaded, without terminated ones. runningApplication does return
// a terminated app, with its flag set.
std::vector<RunningApp> SimDesktop::runningApplications() {
  std::vector<RunningApp> out;
  for (int32_t pid : appOrder)
    if (!apps[pid].info.terminated) out.push_back(apps[pid].info);
  return out;
}

std::optional<RunningApp> SimDesktop::runningApplication(int32_t pid) {
  auto it = apps.find(pid);
  if (it == apps.end()) return std::nullopt;
  return it->second.info;
}

void SimDesktop::unhide(int32_t pid) {
  logAx("unhide " + std::to_string(pid));
  // Clearing the flag is enough to bring the app's windows back, because copyWindowInfo checks it
  // on each call.
  if (apps.count(pid)) apps[pid].info.hidden = false;
}

void SimDesktop::activate(int32_t pid, unsigned options) {
  logAx("activate " + std::to_string(pid) + " " + std::to_string(options));
  auto it = apps.find(pid);
  if (it == apps.end() || it->second.info.terminated) return;
  App& a = it->second;
  // Each attempt on a live app counts, even one that has no effect. With frontOnActivation at 2
  // the first attempt is ignored, while the second and later ones work.
  ++a.activations;
  if (a.frontNever || a.activations < a.frontOnActivation) return;
  // Focus, front app and window order change together. The pid is captured by value because a
  // delayed run happens after this call has returned.
  auto bringFront = [this, pid] {
    frontmost = pid;
    focusedApp = pid;
    raiseApp(pid);
  };
  if (a.frontAfterMs <= 0)
    bringFront();
  else
    at(now_ + a.frontAfterMs / 1000.0, bringFront);
}

std::vector<Screen> SimDesktop::screens() { return displays; }

std::optional<Rect> SimDesktop::mainScreen() {
  // The flag can stage a desktop that has displays but no main screen; mainDisplayBounds does not
  // look at it and still reports the first display.
  if (!hasMainScreen || displays.empty()) return std::nullopt;
  return displays.front().frame;
}

Rect SimDesktop::mainDisplayBounds() { return displays.empty() ? Rect{} : displays.front().frame; }

}  // namespace db::sim
