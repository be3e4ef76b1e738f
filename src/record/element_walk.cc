#include "record/element_walk.h"

#include <cmath>
#include <unordered_set>

#include "ax/element_record.h"
#include "ax/readers.h"

namespace db {

namespace {

// Real nesting below this depth is never entered, as in a tree snapshot.
constexpr int64_t kNestingLimit = 400;
// Elements visited per recorded tree, worth a record or not, at most this
// many times the node budget: bounds trees of endless anonymous wrappers.
constexpr int64_t kVisitFactor = 20;

// Attributes recorded under their scene shorthand when they hold text.
const std::pair<const char*, const char*> kTextAttrs[] = {
    {"title", "AXTitle"}, {"description", "AXDescription"}, {"help", "AXHelp"}, {"placeholder", "AXPlaceholderValue"}};

// States recorded under their shorthand when true.
const std::pair<const char*, const char*> kFlags[] = {
    {"focused", "AXFocused"}, {"selected", "AXSelected"}, {"modal", "AXModal"}};

// Attributes of menu items and windows recorded by name when present.
const char* const kExtraAttrs[] = {"AXMenuItemCmdChar", "AXMenuItemCmdGlyph", "AXMenuItemCmdModifiers",
                                   "AXMenuItemMarkChar", "AXFullScreen"};

struct Walk {
  Bridge& b;
  WalkBudget budget;
  RecordedIds& ids;
  Rect screen;
  int64_t records = 0;
  int64_t visits = 0;
  std::unordered_set<std::string> seen;

  bool full() const { return records >= budget.maxNodes || visits >= budget.maxNodes * kVisitFactor; }
};

Rect screenArea(Bridge& b) {
  Rect area{INFINITY, INFINITY, 0, 0};
  for (const Screen& s : b.platform.workspace.screens()) area = area.unionWith(s.frame);
  return area;
}

bool tooSmall(const Rect& r) { return r.width() < 1 || r.height() < 1; }

// Worth a record in a snapshot: an actionable role, a label, or static text with a value.
bool worthRecording(const ElementFacts& f) {
  return isActionable(f.role) || !f.label.empty() || (f.role == "AXStaticText" && !f.value.empty());
}

bool onScreen(const Walk& w, const ElementFacts& f) {
  return !f.frame || (!tooSmall(*f.frame) && f.frame->intersects(w.screen));
}

// The same rule as a snapshot: the root always, else elements without a
// frame, too small to judge, or on a display.
bool mayEnter(const Walk& w, const ElementFacts& f, int64_t depth, int64_t hops) {
  if (hops >= w.budget.maxDepth || depth >= kNestingLimit) return false;
  if (depth == 0 || w.budget.offscreenToo || !f.frame || tooSmall(*f.frame)) return true;
  return f.frame->intersects(w.screen);
}

// Role, subrole, texts, value (never of a secure field), states and frame.
void putFacts(Walk& w, const Element& e, const ElementFacts& f, json& node) {
  node["role"] = f.role;
  if (f.subrole) node["subrole"] = *f.subrole;
  for (const auto& [key, name] : kTextAttrs)
    if (auto s = str(w.b, e, name); s && !s->empty()) node[key] = *s;
  // A label taken from a title element: linked once the whole app is recorded.
  if (!node.contains("title") && !node.contains("description") && !f.label.empty()) {
    node["description"] = f.label;
    if (auto titleElement = elementAttr(w.b, e, "AXTitleUIElement"))
      w.ids.titleElements[node["id"].get<std::string>()] = titleElement->key;
  }
  if (!f.secure)
    if (auto v = attr(w.b, e, "AXValue"); v && !sceneValue(*v).is_null()) node["value"] = sceneValue(*v);
  if (boolAttr(w.b, e, "AXEnabled") == false) node["enabled"] = false;
  for (const auto& [key, name] : kFlags)
    if (boolAttr(w.b, e, name) == true) node[key] = true;
  if (f.frame) node["frame"] = sceneRect(*f.frame);
}

// Actions, the window number of windows and the menu item attributes.
void putExtras(Walk& w, const Element& e, const ElementFacts& f, json& node) {
  if (auto actions = w.b.platform.ax.copyActionNames(e); !actions.empty()) node["actions"] = actions;
  if (f.role == "AXWindow")
    if (auto number = windowID(w.b, e)) node["windowNumber"] = *number;
  json attrs = json::object();
  // An element that gives only the part of its descendants on show: the
  // replay's tree says "truncated" below it, as the real one does.
  if (boolAttr(w.b, e, "AXManagesDescendants") == true) attrs["AXManagesDescendants"] = true;
  if (f.role == "AXWindow" || f.role == "AXMenuItem" || f.role == "AXMenuBarItem")
    for (const char* name : kExtraAttrs)
      if (auto v = attr(w.b, e, name); v && !sceneValue(*v).is_null()) attrs[name] = sceneValue(*v);
  if (!attrs.empty()) node["attrs"] = attrs;
}

json walk(Walk& w, const Element& e, const std::string& id, int64_t depth, int64_t hops) {
  ++w.visits;
  w.seen.insert(e.key);
  w.ids.byKey.emplace(e.key, id);
  ElementFacts f = readFacts(w.b, e);
  json node = {{"id", id}};
  putFacts(w, e, f, node);
  putExtras(w, e, f, node);
  if (depth > 0 && (w.budget.offscreenToo || onScreen(w, f)) && worthRecording(f)) ++w.records;
  if (!mayEnter(w, f, depth, hops)) return node;
  bool anonymous = f.label.empty() && isPassThrough(f.role);
  json kids = json::array();
  std::vector<Element> list = children(w.b, e).list;
  for (size_t i = 0; i < list.size() && !w.full(); ++i) {
    std::string childId = id + "." + std::to_string(i);
    // An element met again (a child list leading back up) stays an empty
    // placeholder, so that the later children keep their indices.
    if (w.seen.count(list[i].key)) {
      kids.push_back(json::object({{"id", childId}}));
      continue;
    }
    kids.push_back(walk(w, list[i], childId, depth + 1, anonymous ? hops : hops + 1));
  }
  if (!kids.empty()) node["children"] = std::move(kids);
  return node;
}

}  // namespace

void linkTitleElements(json& node, const RecordedIds& ids) {
  if (node.is_array())
    for (json& n : node) linkTitleElements(n, ids);
  if (!node.is_object()) return;
  if (auto t = ids.titleElements.find(node.value("id", "")); t != ids.titleElements.end()) {
    if (auto target = ids.byKey.find(t->second); target != ids.byKey.end()) {
      node.erase("description");
      node["attrs"]["AXTitleUIElement"] = {{"element", target->second}};
    }
  }
  if (node.contains("children"))
    for (json& c : node["children"]) linkTitleElements(c, ids);
}

json sceneNumber(double d) {
  if (!std::isfinite(d)) return nullptr;
  if (d == std::trunc(d) && std::fabs(d) < 1e15) return static_cast<int64_t>(d);
  return d;
}

json sceneValue(const Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* d = std::get_if<double>(&v)) return sceneNumber(*d);
  if (auto* t = std::get_if<bool>(&v)) return *t;
  if (auto* p = std::get_if<Point>(&v)) return json{{"point", {sceneNumber(p->x), sceneNumber(p->y)}}};
  if (auto* s = std::get_if<Size>(&v)) return json{{"size", {sceneNumber(s->w), sceneNumber(s->h)}}};
  return nullptr;
}

json sceneRect(const Rect& r) { return {sceneNumber(r.x), sceneNumber(r.y), sceneNumber(r.w), sceneNumber(r.h)}; }

json recordElement(Bridge& b, const Element& e, const std::string& id, const WalkBudget& budget, RecordedIds& ids) {
  Walk w{b, budget, ids, screenArea(b), 0, 0, {}};
  return walk(w, e, id, 0, 0);
}

}  // namespace db
