// "tree": walks the open menus and then one window, and lists the elements
// worth acting on or reading as element records with their paths.
#include "ax/tree.h"

#include <algorithm>
#include <unordered_set>

#include "ax/element_record.h"
#include "ax/open_menus.h"
#include "ax/readers.h"
#include "ax/root_window.h"
#include "core/failure.h"

namespace db {

namespace {

// Real nesting below this depth is never entered, whatever the budgets.
constexpr int64_t kNestingLimit = 400;
// Pause after the first request to expose web content, so the application
// can build that part of its tree before it is walked.
constexpr double kWebAccessibilityPause = 0.25;
// Seconds from the walk's start (after the wait for web content) after
// which it visits no more elements and the reply says "truncated": an
// application busy building a big window's accessibility tree, or slow to
// answer each call, still gets a bounded answer.
constexpr double kWalkBudget = 2.0;
// Pause between two looks for the window of an app that does not answer.
constexpr double kBusyAppPause = 0.1;

// The state one snapshot shares across all levels of its walk.
struct Walk {
  Bridge& b;
  int64_t maxNodes;
  int64_t maxDepth;
  bool offscreenToo;
  Rect screen;
  double deadline;
  json nodes = json::array();
  bool truncated = false;
  bool partial = false;
  std::vector<int64_t> path;
  // Elements already visited: an application whose child lists lead back to
  // an element it already showed would otherwise keep the walk going for ever.
  std::unordered_set<std::string> seen;

  // True once the node budget or the time budget is used up.
  bool full() const { return static_cast<int64_t>(nodes.size()) >= maxNodes || b.platform.clock.now() >= deadline; }
};

// The union of all display frames; the null rectangle without displays.
Rect screenArea(Bridge& b) {
  Rect area{INFINITY, INFINITY, 0, 0};
  for (const Screen& s : b.platform.workspace.screens()) area = area.unionWith(s.frame);
  return area;
}

// A frame with a width or height below one point shows nothing.
bool tooSmall(const Rect& r) { return r.width() < 1 || r.height() < 1; }

// Off screen: too small to show, or outside every display.
bool offScreen(const ElementFacts& f, const Rect& screen) {
  if (!f.frame) return false;
  return tooSmall(*f.frame) || !f.frame->intersects(screen);
}

// Worth a record: an actionable role, a label, or static text with a value.
bool worthRecording(const ElementFacts& f) {
  return isActionable(f.role) || !f.label.empty() || (f.role == "AXStaticText" && !f.value.empty());
}

// Whether the walk may enter the element's children.
bool mayEnter(const Walk& w, const ElementFacts& f, int64_t depth, int64_t hops) {
  if (hops >= w.maxDepth || depth >= kNestingLimit) return false;
  if (depth == 0 || w.offscreenToo || !f.frame || tooSmall(*f.frame)) return true;
  return f.frame->intersects(w.screen);
}

void walk(Walk& w, const Element& e, int64_t depth, int64_t hops);

// True for an element the walk neither lists nor enters because it lies
// off every display: of those only the frame is read (the rows of a long
// table scrolled out of view are many).
bool skippedOffScreen(const Walk& w, const std::optional<Rect>& f, int64_t depth) {
  if (depth == 0 || w.offscreenToo) return false;
  return f && !tooSmall(*f) && !f->intersects(w.screen);
}

// Visits the children of an entered element, stopping when the budget is used up.
void walkChildren(Walk& w, const Element& e, int64_t depth, int64_t childHops) {
  w.b.platform.ax.limitReads(static_cast<size_t>(std::max<int64_t>(0, w.maxNodes - int64_t(w.nodes.size()))));
  Children kids = children(w.b, e);
  if (kids.timedOut) w.partial = true;
  // An element that manages its descendants (a spreadsheet's table) gives
  // only those on show: the rest are not listed.
  if (!kids.list.empty() && boolAttr(w.b, e, "AXManagesDescendants") == true) w.truncated = true;
  for (size_t i = 0; i < kids.list.size(); ++i) {
    w.path.push_back(static_cast<int64_t>(i));
    walk(w, kids.list[i], depth + 1, childHops);
    w.path.pop_back();
    if (w.full()) {
      w.truncated = true;
      return;
    }
  }
}

void walk(Walk& w, const Element& e, int64_t depth, int64_t hops) {
  if (w.full()) {
    w.truncated = true;
    return;
  }
  if (!w.seen.insert(e.key).second) return;
  Place here = placeOf(w.b, e);
  if (here.timedOut) {
    // The app stopped answering: what lies here and below is missing.
    w.partial = true;
    return;
  }
  std::optional<Rect> place = here.frame;
  if (hops < w.maxDepth && skippedOffScreen(w, place, depth)) return;
  ElementFacts f = readFacts(w.b, e, place);
  bool off = offScreen(f, w.screen);
  bool recorded = depth > 0 && (!off || w.offscreenToo) && worthRecording(f);
  if (recorded) w.nodes.push_back(elementRecord(w.b, e, f, json(w.path), depth, off));
  if (mayEnter(w, f, depth, hops)) {
    bool anonymous = !recorded && f.label.empty() && isPassThrough(f.role);
    walkChildren(w, e, depth, anonymous ? hops : hops + 1);
  } else if (hops >= w.maxDepth && !children(w.b, e).list.empty()) {
    w.truncated = true;
  }
}

// The menu bar's titled items with their bar positions, "Apple" left out.
json menuBarEntries(Bridge& b, int32_t pid) {
  json out = json::array();
  auto bar = elementAttr(b, appElement(b, pid), "AXMenuBar");
  if (!bar) return out;
  std::vector<Element> items = children(b, *bar).list;
  for (size_t i = 0; i < items.size(); ++i) {
    auto title = str(b, items[i], "AXTitle");
    if (!title || title->empty() || *title == "Apple") continue;
    out.push_back({{"index", i}, {"label", *title}});
  }
  return out;
}

// True when the window server shows a window of pid.
bool showsWindow(Bridge& b, int32_t pid) {
  json list =
      b.platform.windows.copyWindowInfo(kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements, 0);
  for (const json& entry : list)
    if (entry.is_object() && entry.value(kCGWindowOwnerPID, int64_t{0}) == pid) return true;
  return false;
}

// True when the app does not answer in time now.
bool stoppedAnswering(Bridge& b, int32_t pid) {
  return b.platform.ax.copyAttributeValue(appElement(b, pid), "AXWindows").code == kAXErrorCannotComplete;
}

// True when the app runs but does not answer in time (busy, or hung), or,
// asked for any window, gives none while one of its windows is on screen
// (busy building it).
bool appBusy(Bridge& b, int32_t pid, bool anyWindow) {
  if (!b.platform.workspace.runningApplication(pid)) return false;
  if (stoppedAnswering(b, pid)) return true;
  return anyWindow && showsWindow(b, pid);
}

// The window to walk. An app that does not answer (busy building a big
// window's accessibility tree) is looked at again until the walk's budget is
// spent, and then has no window to walk rather than none at all.
std::optional<Element> windowToWalk(Bridge& b, int32_t pid, std::optional<uint32_t> windowId, double deadline) {
  while (true) {
    try {
      return rootWindow(b, pid, windowId);
    } catch (const Failure&) {
      if (!appBusy(b, pid, !windowId)) throw;
      if (b.platform.clock.now() >= deadline) return std::nullopt;
      b.platform.clock.sleep(kBusyAppPause);
    }
  }
}

// The reply for an app that did not answer in time: nothing listed, marked partial.
json unansweredReply() {
  return {{"ok", true},      {"menus", json::array()},     {"title", ""},
          {"windowId", 0},   {"frame", frameJson(Rect{})}, {"nodes", json::array()},
          {"partial", true}, {"truncated", false},         {"fullScreen", false}};
}

}  // namespace

json tree(Bridge& b, int32_t pid, std::optional<uint32_t> windowId, int64_t maxNodes, int64_t maxDepth, bool menus,
          bool offscreenToo) {
  // The wait for a browser's web content is not the walk's time.
  if (enableWebAccessibility(b, pid)) b.platform.clock.sleep(kWebAccessibilityPause);
  double deadline = b.platform.clock.now() + kWalkBudget;
  std::optional<Element> found = windowToWalk(b, pid, windowId, deadline);
  if (!found) return unansweredReply();
  Element window = *found;
  Place windowPlace = placeOf(b, window);
  Rect windowFrame = windowPlace.frame.value_or(Rect{});
  Walk w{b, maxNodes, maxDepth, offscreenToo, screenArea(b), deadline, json::array(), false, false, {}, {}};
  w.partial = windowPlace.timedOut;
  std::vector<Element> open = openMenus(b, pid);
  for (size_t m = 0; m < open.size(); ++m) {
    w.path = {-1, static_cast<int64_t>(m)};
    w.seen.clear();
    walk(w, open[m], 1, 0);
  }
  w.path.clear();
  w.seen.clear();
  walk(w, window, 0, 0);
  b.platform.ax.limitReads(std::nullopt);
  // A walk whose time ran out may have lost its reads to an app that stopped
  // answering on the way: then what it misses is missing, not cut.
  if (w.truncated && !w.partial && b.platform.clock.now() >= deadline && stoppedAnswering(b, pid)) w.partial = true;
  // Time up before anything was listed: the app answered too slowly for the
  // window to be read at all, which is not a cut but a miss.
  if (w.nodes.empty() && w.truncated && b.platform.clock.now() >= deadline) w.partial = true;
  json reply = {{"ok", true}};
  reply["menus"] = menus ? menuBarEntries(b, pid) : json::array();
  reply["title"] = str(b, window, "AXTitle").value_or("");
  reply["windowId"] = windowID(b, window).value_or(0);
  reply["frame"] = frameJson(windowFrame);
  reply["nodes"] = std::move(w.nodes);
  reply["partial"] = w.partial;
  reply["truncated"] = w.truncated;
  reply["fullScreen"] = boolAttr(b, window, "AXFullScreen").value_or(false);
  return reply;
}

}  // namespace db
