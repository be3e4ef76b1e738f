/*
 * Turns the X window tree into ListedWindow records and then into JSON entries. listWindows walks
 * the root's children, picks candidates and passes them to describeAll, which reads their state in
 * batches and builds the records; describeWindow sends a single window down the same path, so both
 * fill the fields alike. The tables of property names are shared state: the reading code indexes
 * its results by their order, and listedProperties hands the same names to whoever watches for
 * changes.
 */
#include "platform/x11/window_list.h"

#include <algorithm>
#include <map>

#include "platform/window_server.h"
#include "platform/x11/x11_batch.h"
#include "platform/x11/x11_props.h"
#include "platform/x11/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace db::x11 {

namespace {

// A window to describe: a managed client shown by its top-level frame, or an
// override-redirect window that is its own top level.
struct Candidate {
  Window id = 0;
  Window top = 0;
  bool client = false;
  // Used for override-redirect windows only; describeAll reads a client's state afresh, so
  // describeWindow leaves this empty for clients.
  WindowState topState;  // the top level's attributes and geometry
};

// The properties read of every candidate, in this order.
enum Prop { kPid, kNetName, kName, kFrame, kGtkFrame, kOpacity, kType, kState, kWmState, kPropCount };
// The order must match Prop, whose values index the results. A name missing at the end would
// compile and leave a null pointer.
constexpr const char* kPropNames[kPropCount] = {"_NET_WM_PID",         "_NET_WM_NAME",       "WM_NAME",
                                                "_NET_FRAME_EXTENTS",  "_GTK_FRAME_EXTENTS", "_NET_WM_WINDOW_OPACITY",
                                                "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",      "WM_STATE"};

// The properties read of the root window, in this order.
constexpr const char* kRootPropNames[] = {"_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST", "_NET_SUPPORTING_WM_CHECK"};

// The window types the list tells apart, by the suffix of their atom.
constexpr const char* kTypeNames[] = {"NORMAL",     "DESKTOP",       "DOCK", "TOOLTIP", "NOTIFICATION",
                                      "POPUP_MENU", "DROPDOWN_MENU", "MENU", "COMBO",   "DND"};

// The name of a _NET_WM_WINDOW_TYPE atom without its prefix; "NORMAL" when
// unset, "OTHER" for a type the list does not tell apart.
std::string typeName(Display* dpy, const Property& p) {
  auto types = p.values(XA_ATOM);
  if (types.empty()) return "NORMAL";
  // Only the first atom counts: a window that lists an unknown type before NORMAL is "OTHER",
  // which layerOf treats like any untyped window.
  for (const char* name : kTypeNames)
    if (types.front() == atom(dpy, ("_NET_WM_WINDOW_TYPE_" + std::string(name)).c_str())) return name;
  return "OTHER";
}

bool hasState(Display* dpy, const Property& p, const char* state) {
  for (uint32_t a : p.values(XA_ATOM))
    if (a == atom(dpy, state)) return true;
  return false;
}

// Either sign is enough: the EWMH hidden state, or a WM_STATE whose first value is IconicState.
// WM_STATE is also the type of its own property, hence the atom passed to values.
bool iconic(Display* dpy, const std::vector<Property>& props) {
  if (hasState(dpy, props[kState], "_NET_WM_STATE_HIDDEN")) return true;
  auto wmState = props[kWmState].values(atom(dpy, "WM_STATE"));
  return !wmState.empty() && wmState[0] == IconicState;
}

// The four values come as left, right, top, bottom. A missing or short property gives default
// extents.
Extents extentsOf(const Property& p) {
  auto v = p.values(XA_CARDINAL);
  if (v.size() < 4) return {};
  return {long(v[0]), long(v[1]), long(v[2]), long(v[3])};
}

// The property scales opacity to 32 bits: 0xFFFFFFFF gives 1 and 0x80000000 about 0.5. Unset stays
// distinct from 0, so that callers can fall back to another source.
std::optional<double> opacityOf(const Property& p) {
  auto v = p.values(XA_CARDINAL);
  if (v.empty()) return std::nullopt;
  return double(v[0]) / double(0xFFFFFFFFul);
}

std::optional<std::string> titleOf(const std::vector<Property>& props) {
  if (auto t = props[kNetName].text()) return t;
  return props[kName].text();
}

// The pid from resourcePids wins over _NET_WM_PID, which the client sets itself. A property value
// that is not positive as a signed number is ignored: 0xFFFFFFFF would be -1.
std::optional<int32_t> pidOf(std::optional<int32_t> resourcePid, const Property& p) {
  if (resourcePid) return resourcePid;
  auto v = p.values(XA_CARDINAL);
  if (!v.empty() && int32_t(v[0]) > 0) return int32_t(v[0]);
  return std::nullopt;
}

// Describes every candidate with a fixed number of round trips; nullopt for
// a client that vanished meanwhile.
std::vector<std::optional<ListedWindow>> describeAll(Display* dpy, const std::vector<Candidate>& cs) {
  std::vector<Window> ids, tops;
  for (const auto& c : cs) {
    ids.push_back(c.id);
    // None holds the place of a window without a separate frame, so that index i means the same
    // candidate in each batch.
    tops.push_back(c.client ? c.top : None);
  }
  std::vector<Atom> propAtoms;
  for (const char* name : kPropNames) propAtoms.push_back(atom(dpy, name));
  auto states = windowStates(dpy, ids);
  auto origins = rootOrigins(dpy, ids);
  auto pids = resourcePids(dpy, ids);
  auto props = properties(dpy, ids, propAtoms);
  auto frameOpacity = properties(dpy, tops, {atom(dpy, "_NET_WM_WINDOW_OPACITY")});
  std::vector<std::optional<ListedWindow>> out(cs.size());
  for (size_t i = 0; i < cs.size(); ++i) {
    const Candidate& c = cs[i];
    const auto& p = props[i];
    ListedWindow w;
    w.id = c.id;
    w.topLevel = c.top;
    w.pid = pidOf(pids[i], p[kPid]);
    w.title = titleOf(p);
    std::string type = typeName(dpy, p[kType]);
    if (c.client) {
      // The client may have been destroyed since the candidates were gathered; its slot in out
      // then stays nullopt and the other indexes do not shift.
      if (!states[i].exists || states[i].width == 0 || !origins[i]) continue;
      ClientWindow cw;
      cw.client = Rect{double(origins[i]->first), double(origins[i]->second), double(states[i].width),
                       double(states[i].height)};
      cw.frame = extentsOf(p[kFrame]);
      cw.gtkFrame = extentsOf(p[kGtkFrame]);
      w.bounds = cw.outer();
      // The client's own opacity comes first, then the one set on its frame, then opaque.
      w.alpha = opacityOf(p[kOpacity]).value_or(opacityOf(frameOpacity[i][0]).value_or(1));
      w.desktop = type == "DESKTOP";
      w.onScreen = states[i].viewable && !iconic(dpy, p);
      w.layer = layerOf(type, false, hasState(dpy, p[kState], "_NET_WM_STATE_ABOVE"));
    } else {
      // An override-redirect candidate is a child of the root, so its geometry is already in root
      // coordinates and needs no entry from origins.
      const WindowState& a = c.topState;
      w.bounds = Rect{double(a.x), double(a.y), double(a.width), double(a.height)};
      // An empty title of a pop-up counts as none, so entryOf leaves out the name; a client keeps
      // its empty title.
      if (w.title && w.title->empty()) w.title.reset();
      w.alpha = opacityOf(p[kOpacity]).value_or(1);
      w.onScreen = a.viewable;
      w.layer = layerOf(type, true, false);
    }
    out[i] = w;
  }
  return out;
}

// The managed clients keyed by the top-level window that shows them.
std::map<Window, Window> clientsByTopLevel(Display* dpy, const std::vector<Window>& clients) {
  std::map<Window, Window> out;
  auto tops = topLevelsOf(dpy, clients);
  // If two clients share a top-level window, the later one in the list wins. Clients without a top
  // level are left out.
  for (size_t i = 0; i < clients.size(); ++i)
    if (tops[i] != None) out[tops[i]] = clients[i];
  return out;
}

// The managed clients, bottom to top, from the root's properties as read.
std::vector<Window> clientsFrom(const std::vector<Property>& rootProps) {
  auto list = rootProps[0].values(XA_WINDOW);
  // The plain client list is not in stacking order, but that matters only for the tie in
  // clientsByTopLevel: listWindows takes its order from the root's children.
  if (list.empty()) list = rootProps[1].values(XA_WINDOW);
  return {list.begin(), list.end()};
}

}  // namespace

// The type is tested before the flags, so an override-redirect tooltip gets 102 rather than the
// 101 of an untyped pop-up, and a dock kept above stays at 20.
int layerOf(const std::string& type, bool overrideRedirect, bool keptAbove) {
  if (type == "DOCK") return kLayerDock;
  if (type == "TOOLTIP" || type == "NOTIFICATION") return kLayerTooltip;
  if (type == "POPUP_MENU" || type == "DROPDOWN_MENU" || type == "MENU" || type == "COMBO" || type == "DND")
    return kLayerMenu;
  if (overrideRedirect) return kLayerMenu;  // untyped pop-ups float above everything else
  if (keptAbove) return kLayerKeptAbove;
  return kLayerNormal;
}

std::vector<ListedWindow> listWindows(Display* dpy) {
  std::vector<ListedWindow> out;
  if (!dpy) return out;
  Window root = DefaultRootWindow(dpy);
  std::vector<Window> tops = childrenOf(dpy, root);  // bottom to top
  std::vector<Atom> rootAtoms;
  for (const char* name : kRootPropNames) rootAtoms.push_back(atom(dpy, name));
  auto rootProps = properties(dpy, {root}, rootAtoms)[0];
  auto clients = clientsByTopLevel(dpy, clientsFrom(rootProps));
  // The window manager's check window and pop-ups parked off the screen are
  // no windows anyone sees.
  auto check = rootProps[2].values(XA_WINDOW);
  Window wmCheck = check.empty() ? None : check.front();
  WindowState rootState = windowStates(dpy, {root})[0];
  Rect screen{0, 0, double(rootState.width), double(rootState.height)};
  auto states = windowStates(dpy, tops);
  std::vector<Candidate> candidates;
  // Runs backwards to put the frontmost first. The decrement inside the test lets the unsigned
  // index stop after 0: three windows give 2, 1, 0.
  for (size_t i = tops.size(); i-- > 0;) {
    const WindowState& a = states[i];
    if (!a.exists || a.width == 0 || a.inputOnly) continue;
    // Clients are matched first and need not be viewable, so minimized ones are listed too. A
    // pop-up must be viewable and touch the screen.
    if (auto client = clients.find(tops[i]); client != clients.end())
      candidates.push_back({client->second, tops[i], true, a});
    else if (a.overrideRedirect && a.viewable && tops[i] != wmCheck &&
             Rect{double(a.x), double(a.y), double(a.width), double(a.height)}.intersects(screen))
      candidates.push_back({tops[i], tops[i], false, a});
  }
  for (auto& w : describeAll(dpy, candidates))
    if (w) out.push_back(std::move(*w));
  return out;
}

// Built from the same tables the list is read with, so a property added there is also watched by
// WindowWatch.
std::vector<Atom> listedProperties(Display* dpy) {
  std::vector<Atom> out;
  for (const char* name : kPropNames) out.push_back(atom(dpy, name));
  for (const char* name : kRootPropNames) out.push_back(atom(dpy, name));
  return out;
}

std::optional<ListedWindow> describeWindow(Display* dpy, Window w) {
  if (!dpy || w == None) return std::nullopt;
  Window top = topLevelsOf(dpy, {w})[0];
  Candidate c{w, top, false, {}};
  auto managed = managedClients(dpy);
  c.client = std::find(managed.begin(), managed.end(), w) != managed.end();
  if (!c.client) {
    c.topState = windowStates(dpy, {w})[0];
    // A frame or an inner child window is refused here. Unlike listWindows, this accepts an
    // unmapped pop-up, which is then described with onScreen false.
    if (!c.topState.exists || c.topState.width == 0 || !c.topState.overrideRedirect || top != w) return std::nullopt;
  }
  return describeAll(dpy, {c})[0];
}

nlohmann::json entryOf(const ListedWindow& w) {
  nlohmann::json e = {
      {kCGWindowLayer, w.layer},
      {kCGWindowNumber, static_cast<uint32_t>(w.id)},
      {kCGWindowBounds, {{"X", w.bounds.x}, {"Y", w.bounds.y}, {"Width", w.bounds.w}, {"Height", w.bounds.h}}},
      {kCGWindowAlpha, w.alpha},
      {kCGWindowIsOnscreen, w.onScreen},
  };
  // An unknown pid or title leaves its key out instead of writing null, so readers must test for
  // the key.
  if (w.pid) e[kCGWindowOwnerPID] = *w.pid;
  if (w.title) e[kCGWindowName] = *w.title;
  return e;
}

}  // namespace db::x11
