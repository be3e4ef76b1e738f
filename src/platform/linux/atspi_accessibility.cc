/*
 * Serves element, attribute and action requests by reading other programs over AT-SPI, and falls
 * back to plain X windows for processes that have no AT-SPI application. A request starts in
 * createApplication, which empties the caches; an Element then carries a Handle whose kind decides
 * which read or action function answers. Those functions turn the handle into a link to the
 * application, fetch objects as cached bundles or lighter glances, and translate roles, states and
 * positions into AX terms. Actions empty the caches again, because what was read before may no
 * longer hold. AT-SPI windows are matched to X clients by frame and title, which gives window
 * numbers, activation and the origin for positions that are relative to a window.
 */
#include "platform/linux/atspi_accessibility.h"

#include "platform/linux/accessibility_factory.h"
#include "platform/linux/atspi_attributes.h"
#include "platform/linux/window_shadow.h"
#include "platform/value_text.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace db::atspi {

namespace {

// How long a chosen option has to read as selected: polls and their spacing.
constexpr int kOptionChosenPolls = 20;
// With 20 polls of 25 ms, optionChosen sleeps for half a second at most, plus the time its reads
// take.
constexpr int kOptionChosenPollMs = 25;

constexpr const char* kApplication = "org.a11y.atspi.Application";

}  // namespace

// The action names keep the toolkit's order, because performAction passes an index worked out from
// these facts straight to DoAction.
Facts AtspiAccessibility::Bundle::facts() const {
  Facts f;
  f.role = role;
  f.parentRole = parentRole;
  f.states = states;
  f.interfaces = interfaces;
  for (auto& a : actions) f.actions.push_back(a.name);
  return f;
}

// A glance holds no interfaces or actions, so these facts suit questions about role and states,
// not about what the object can do.
Facts AtspiAccessibility::Glance::facts() const {
  Facts f;
  f.role = role;
  f.parentRole = parentRole;
  f.states = states;
  return f;
}

AtspiAccessibility::AtspiAccessibility(Display* dpy) : x_(std::make_unique<XDesk>(dpy)) {}

// Takes ownership of a desk made elsewhere, in place of one built on a display.
AtspiAccessibility::AtspiAccessibility(std::unique_ptr<XDesk> desk) : x_(std::move(desk)) {}

AtspiAccessibility::~AtspiAccessibility() = default;

// Seconds since start_ on the steady clock, so that setting the system's time does not disturb
// intervals measured with it.
double AtspiAccessibility::now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

// Reconnects on demand: a bus that went away is looked up and joined again by the next request
// that needs it.
bool AtspiAccessibility::connected() {
  if (bus_.raw() && dbus_connection_get_is_connected(bus_.raw())) return true;
  return bus_.connect(x_->accessibilityBusAddress());
}

// Drops what was read from applications and from the X desk, but keeps the toolkit names in
// toolkits_, which are stored per bus name. A Bundle reference obtained earlier must not be used
// after this call; copy what is still needed first.
void AtspiAccessibility::forget() {
  bundles_.clear();
  glances_.clear();
  cutLists_.clear();
  siblings_.clear();
  plain_.clear();
  origins_.clear();
  keyBindings_.clear();
  x_->forget();
}

// The key is the element's identity as text, so two handles to the same thing get equal keys. The
// prefixes keep the kinds apart: a submenu item and the menu made up for it share bus and path,
// and only "#menu" tells them from each other.
Element AtspiAccessibility::make(Handle h) const {
  std::string key;
  switch (h.kind) {
    case Kind::Dead:
      key = "dead:" + std::to_string(h.pid);
      break;
    case Kind::App:
      key = "app:" + h.bus;
      break;
    case Kind::Node:
      key = h.bus + h.path;
      break;
    case Kind::Menu:
      key = h.bus + h.path + "#menu";
      break;
    case Kind::SystemWide:
      key = "systemwide";
      break;
    case Kind::XApp:
      key = "xapp:" + std::to_string(h.pid);
      break;
    case Kind::XWindow:
      key = "xwin:" + std::to_string(h.xid);
      break;
  }
  // The key has been built by now, so the handle can be moved from.
  return Element{std::make_shared<Handle>(std::move(h)), key};
}

// A reference to the root path stands for the application itself and becomes an App handle, so
// that the application gets the same key whichever way it is reached.
Element AtspiAccessibility::nodeElement(const ObjRef& r, int32_t pid) const {
  if (r.path == kRootPath) return make({Kind::App, pid, r.bus, "", 0});
  return make({Kind::Node, pid, r.bus, r.path, 0});
}

// The pointer belongs to the element and is valid only while something holds its ref. Null means
// an empty element, which callers report as invalid.
const Handle* AtspiAccessibility::handleOf(const Element& e) {
  if (!e || !e.ref) return nullptr;
  return static_cast<const Handle*>(e.ref.get());
}

// Null for handles without a bus name (dead processes, X-only applications and windows, the
// system-wide element) and when the bus cannot be reached.
AppLink* AtspiAccessibility::linkOf(const Handle& h) {
  if (h.bus.empty() || !connected()) return nullptr;
  return &appLink(h.bus);
}

// Gets the link of an application and settles once how it will be read. A peer connection that has
// arrived is taken up first; after that, a link that has tried its direct connection, has stalled
// or is waiting for its peer address is returned as it is.
AppLink& AtspiAccessibility::appLink(const std::string& bus) {
  AppLink& app = bus_.link(bus);
  bus_.takePeer(app);
  if (app.directTried || app.stalled || app.peerLater) return app;
  // The toolkit is asked through the bus first: an application whose first
  // client costs it dearly is asked for its peer address only while the
  // bridge waits for requests, and is read through the bus until it answers.
  const Toolkit* t = toolkitOf(app);
  // An application whose toolkit did not answer has no known cost, so it goes the ordinary way and
  // its peer connection is opened now.
  if (t && !toolkitTakesClientsCheaply(t->name))
    app.peerLater = true;
  else
    bus_.openPeer(app);
  return app;
}

// The counterpart of peerLater in appLink: the peer addresses put off there are asked for here,
// between requests.
void AtspiAccessibility::idle() { bus_.askPeersLater(); }

// Keeps a slow application apart from a vanished object: a timeout becomes "cannot complete",
// while a missing object or a lost application makes the element invalid.
int AtspiAccessibility::codeOf(CallStatus s) const {
  switch (s) {
    case CallStatus::Ok:
      return kAXSuccess;
    case CallStatus::TimedOut:
      return kAXErrorCannotComplete;
    case CallStatus::NoObject:
    case CallStatus::Gone:
      return kAXErrorInvalidUIElement;
    case CallStatus::NoMethod:
      return kAXErrorAttributeUnsupported;
    default:
      return kAXErrorFailure;
  }
}

// ---- the service ----

bool AtspiAccessibility::isProcessTrusted() { return connected() && bus_.registryAnswers(1.0); }

void AtspiAccessibility::requestTrust() {
  // Toolkits expose their trees when the session says assistive technology
  // is on; applications started afterwards (and GTK ones at once) follow it.
  connected();
  // This goes through the bus, hence the connection attempt before it.
  bus_.enableToolkitAccessibility();
}

// Finds what stands for a process: its AT-SPI application, else its X windows, else a Dead handle.
// The Dead handle is still an element with a pid, but reading an attribute of it fails as invalid.
Element AtspiAccessibility::createApplication(int32_t pid) {
  // Every request begins here: nothing fetched before may be served now.
  forget();
  // The reading allowance starts afresh with the request, just as the caches do.
  readsLeft_.reset();
  if (pid > 0 && connected()) {
    std::vector<std::string> mine;
    for (auto& name : bus_.registryApps())
      if (bus_.pidOf(name) == pid) mine.push_back(name);
    // With a single match no object of the application has to be read.
    if (mine.size() == 1) return make({Kind::App, pid, mine[0], "", 0});
    if (mine.size() > 1) {
      // Several AT-SPI applications in one process: the one with windows.
      for (auto& name : mine) {
        AppLink& app = appLink(name);
        const Bundle& b = bundle(app, {name, kRootPath});
        // A root that cannot be read or has no children is passed over, so an empty helper
        // application does not hide the one with windows.
        if (b.status == CallStatus::Ok && b.props.childCount > 0) return make({Kind::App, pid, name, "", 0});
      }
      // None of them has children yet, so the first registered one stands for the process.
      return make({Kind::App, pid, mine[0], "", 0});
    }
  }
  // The process draws windows but is not on the accessibility bus: its windows can still be
  // listed, raised and measured through X.
  if (pid > 0 && !x_->clients(pid).empty()) return make({Kind::XApp, pid, "", "", 0});
  return make({Kind::Dead, pid, "", "", 0});
}

// The timeout is kept on the application's link, so it applies to later calls through that link,
// not just to this element. Zero and negative values are ignored and leave the earlier timeout in
// place.
void AtspiAccessibility::setMessagingTimeout(const Element& app, float seconds) {
  const Handle* h = handleOf(app);
  if (!h || seconds <= 0) return;
  if (AppLink* link = linkOf(*h)) link->timeout = seconds;
}

Element AtspiAccessibility::createSystemWide() { return make({Kind::SystemWide, 0, "", "", 0}); }

// The handle's kind picks the reader. Kind::App and Kind::Node ask the application, Kind::XApp and
// Kind::XWindow are answered from X alone.
AXResult AtspiAccessibility::copyAttributeValue(const Element& e, const std::string& name) {
  const Handle* h = handleOf(e);
  if (!h) return fail(kAXErrorInvalidUIElement);
  switch (h->kind) {
    case Kind::App:
      return readApp(*h, name);
    case Kind::Node:
      return readNode(*h, name);
    case Kind::Menu:
      return readMenu(*h, name);
    case Kind::XApp:
      return readXApp(*h, name);
    case Kind::XWindow:
      return readXWindow(*h, name);
    case Kind::SystemWide:
      return readSystemWide(name);
    case Kind::Dead:
      return fail(kAXErrorInvalidUIElement);
  }
  return fail(kAXErrorFailure);
}

// ---- applications ----

bool AtspiAccessibility::isTopLevel(const Bundle& b) const { return b.props.parent.path == kRootPath; }

// Sorts the root's showing children into windows and pop-ups, then looks inside the pop-ups for
// menus. contextMenus may be null when the caller does not want them. An empty result can also
// mean that the child list could not be read, so callers check the root or app.stalled themselves.
std::vector<ObjRef> AtspiAccessibility::topLevels(AppLink& app, std::vector<ObjRef>* contextMenus) {
  ObjRef root{app.bus, kRootPath};
  auto [st, kids] = childRefs(app, root);
  if (st != CallStatus::Ok) return {};
  auto list = std::make_shared<std::vector<ObjRef>>(kids);
  // Fetches the children ahead of the loop, so that the bundle calls below need not go to the
  // application one at a time.
  prefetch(app, list, 0, ATSPI_ROLE_APPLICATION);
  std::vector<ObjRef> windows, popups;
  for (auto& k : kids) {
    const Bundle& b = bundle(app, k);
    if (b.status != CallStatus::Ok || !isWindowRole(b.role) || !hasState(b.states, ATSPI_STATE_SHOWING)) continue;
    // This role alone does not tell a window from a context menu, so these wait for a look at
    // their children.
    if (b.role == ATSPI_ROLE_WINDOW)
      popups.push_back(k);
    else
      windows.push_back(k);
  }
  // Pop-up windows that hold a menu are context menus, not windows.
  for (auto& p : popups) {
    auto [pst, inner] = childRefs(app, p);
    bool menu = false;
    if (pst == CallStatus::Ok) {
      fetch(app, inner, ATSPI_ROLE_WINDOW);
      for (auto& i : inner) {
        const Bundle& b = bundle(app, i);
        if (b.role == ATSPI_ROLE_MENU || b.role == ATSPI_ROLE_POPUP_MENU) {
          menu = true;
          // A pop-up holding a menu that does not show is still no window: it is left out of the
          // windows, and its menu is not reported either.
          if (contextMenus && hasState(b.states, ATSPI_STATE_SHOWING)) contextMenus->push_back(i);
        }
      }
    }
    // Pop-ups without a menu count as windows after all, and come after the others in the list.
    if (!menu) windows.push_back(p);
  }
  return windows;
}

std::optional<ObjRef> AtspiAccessibility::activeWindow(AppLink& app, const std::vector<ObjRef>& windows) {
  for (auto& w : windows)
    if (hasState(bundle(app, w).states, ATSPI_STATE_ACTIVE)) return w;
  return std::nullopt;
}

std::optional<ObjRef> AtspiAccessibility::mainWindow(AppLink& app, const std::vector<ObjRef>& windows) {
  if (auto a = activeWindow(app, windows)) return a;
  // Otherwise the one that is frontmost on screen.
  auto clients = x_->clients(app.pid);
  // The clients are the outer loop, so their order decides when several windows match, not the
  // order in which the application lists its windows.
  for (auto& c : clients) {
    for (auto& w : windows) {
      const Bundle& b = bundle(app, w);
      if (!b.extents) continue;
      Rect e{double((*b.extents)[0]), double((*b.extents)[1]), double((*b.extents)[2]), double((*b.extents)[3])};
      if (isClientOf(app, e, c)) return w;
    }
  }
  // No window could be matched to an X client, so the application's own order decides.
  if (!windows.empty()) return windows.front();
  return std::nullopt;
}

// Answers the attributes of an application element. The role needs no reading; the window
// attributes share one listing of the top-level windows.
AXResult AtspiAccessibility::readApp(const Handle& h, const std::string& name) {
  AppLink* app = linkOf(h);
  if (!app) return fail(kAXErrorInvalidUIElement);
  ObjRef root{h.bus, kRootPath};
  if (name == "AXRole") return ok(std::string("AXApplication"));
  if (name == "AXTitle") {
    const Bundle& b = bundle(*app, root);
    if (b.status != CallStatus::Ok) return fail(codeOf(b.status));
    return ok(b.props.name);
  }
  if (name == "AXWindows" || name == "AXChildren" || name == "AXFocusedWindow" || name == "AXMainWindow" ||
      name == "AXMenuBar") {
    // The root is checked first because topLevels returns an empty list when its call fails, which
    // would otherwise read as an application without windows.
    const Bundle& rb = bundle(*app, root);
    if (rb.status != CallStatus::Ok) return fail(codeOf(rb.status));
    std::vector<ObjRef> menus;
    std::vector<ObjRef> windows = topLevels(*app, name == "AXChildren" ? &menus : nullptr);
    // Windows may have been missed once the application stalled, so this fails instead of giving a
    // short list as if it were whole.
    if (app->stalled) return fail(kAXErrorCannotComplete);
    auto elements = [&](const std::vector<ObjRef>& refs) {
      std::vector<Element> out;
      for (auto& r : refs) out.push_back(nodeElement(r, h.pid));
      return out;
    };
    if (name == "AXWindows") return ok(elements(windows));
    if (name == "AXChildren") {
      std::vector<Element> out = elements(windows);
      for (auto& m : menus) out.push_back(nodeElement(m, h.pid));
      return ok(out);
    }
    if (name == "AXFocusedWindow") {
      auto w = activeWindow(*app, windows);
      if (!w) return fail(kAXErrorNoValue);
      return ok(nodeElement(*w, h.pid));
    }
    auto main = mainWindow(*app, windows);
    if (!main) return fail(kAXErrorNoValue);
    if (name == "AXMainWindow") return ok(nodeElement(*main, h.pid));
    // Browsers and applications with long lists are not searched as a whole for a menu bar;
    // browserMenuBar takes the place of the query there.
    bool near = isBrowser(*app) || hasLongLists(*app);
    auto bars = near ? browserMenuBar(*app, *main) : collect(*app, *main, 0, {ATSPI_ROLE_MENU_BAR}, 1);
    if (bars.empty()) return fail(kAXErrorNoValue);
    return ok(nodeElement(bars[0], h.pid));
  }
  if (name == "AXFocusedUIElement") {
    // States are a bit set with the state's number as the bit position, and an object has to carry
    // both of these to be found.
    uint64_t states = (1ull << ATSPI_STATE_FOCUSED) | (1ull << ATSPI_STATE_SHOWING);
    // GTK 4 sets the showing state on windows only (placed by window, too).
    if (windowRelative(*app)) states &= ~(1ull << ATSPI_STATE_SHOWING);
    // Where a long list makes the query slow, searched through what shows
    // (GTK 4 and browsers, whose showing states tell less, keep the query).
    bool shown = hasLongLists(*app) && !windowRelative(*app) && !isBrowser(*app);
    auto found = shown ? searchShown(*app, root, states, 1) : collect(*app, root, states, {}, 1);
    if (app->stalled) return fail(kAXErrorCannotComplete);
    if (found.empty()) return fail(kAXErrorNoValue);
    return ok(nodeElement(found[0], h.pid));
  }
  if (name == "AXFrontmost") {
    // Frontmost is decided by process: the active X window may be any window of this pid. Without
    // an active client the answer is false, not an error.
    auto active = x_->client(x_->activeWindow());
    return ok(active && active->pid == h.pid);
  }
  return fail(kAXErrorAttributeUnsupported);
}

// ---- objects ----

// The element's children; a child list the application did not give in time
// is a failure, so a walk knows it missed something.
AXResult AtspiAccessibility::childElements(AppLink& app, const Handle& h, bool asMenu) {
  // The same object is listed in two ways: as itself, or, with asMenu set, as the menu that is
  // made up between a submenu item and its entries.
  ObjRef r{h.bus, h.path};
  const Bundle& b = bundle(app, r);
  if (b.status != CallStatus::Ok) return fail(codeOf(b.status));
  if (unbuiltDocument(app, b)) return fail(kAXErrorCannotComplete);
  // A submenu item gets exactly one child, a Menu handle with the item's own bus and path. Reading
  // that menu's children comes back here with asMenu set and gives the real entries; parentElement
  // puts the same menu in on the way up.
  if (!asMenu && isSubmenuItem(b.role, b.parentRole))
    return ok(std::vector<Element>{make({Kind::Menu, h.pid, h.bus, h.path, 0})});
  // Role, facts and name are copied before the fetches below, so that the loop at the end does not
  // depend on the bundle reference staying valid.
  uint32_t role = b.role;
  Facts parent = b.facts();
  std::string parentName = b.props.name;
  auto [st, kids] = childRefs(app, r);
  if (st == CallStatus::TimedOut) return fail(kAXErrorCannotComplete);
  auto list = std::make_shared<std::vector<ObjRef>>(kids);
  if (!asMenu) glanceWhole(app, kids, role);
  // A table that manages its descendants gives only what shows, and the
  // Collection queries do not go through its cells: it does not count.
  if (!managesDescendants(b)) noteLongList(app, r, b.props.childCount);
  prefetchGiven(app, list, role);
  std::vector<Element> out;
  // A menu lists its entries whether they show or not, so that the entries of a closed menu can
  // still be found. Other objects lose the children that hiddenChild rejects.
  for (auto& k : kids)
    if (asMenu || !hiddenChild(app, parent, parentName, k)) out.push_back(nodeElement(k, h.pid));
  return ok(out);
}

bool AtspiAccessibility::hiddenChild(AppLink& app, const Facts& parent, const std::string& parentName,
                                     const ObjRef& child) {
  // A glance settles the matter without a full read, except for labels: they have to be compared
  // with the parent by name, which a glance does not supply.
  if (const Glance* g = freshGlance(child); g && g->role != ATSPI_ROLE_LABEL) {
    // Not a label repeating its parent: hidden by its place and states.
    if (g->status != CallStatus::Ok || windowRelative(app)) return false;
    return hiddenFromParent(g->facts(), g->extents && placedNowhere(*g->extents));
  }
  // Looked at, not read: a sibling checked here does not count towards
  // how much later prefetches fetch.
  const Bundle* fresh = freshBundle(child);
  const Bundle& b = fresh ? *fresh : bundle(app, child);
  // A child that could not be read stays in the list, as nothing is known that would justify
  // leaving it out.
  if (b.status != CallStatus::Ok) return false;
  // GTK 4 gives buttons, check boxes and tabs the label inside them as a
  // child of the same name: it is part of its parent, as in other toolkits.
  if (repeatsItsParent(parent, parentName, b.facts(), b.props.name)) return true;
  // Toolkits keep what the user cannot see in the tree (other notebook
  // pages, hidden widgets). Listing it would let a reference taken on one
  // page act on a widget of a page no longer shown. GTK 4 sets no showing
  // state at all and places by window: it is not told apart here.
  if (windowRelative(app)) return false;
  return hiddenFromParent(b.facts(), b.extents && placedNowhere(*b.extents));
}

std::string AtspiAccessibility::keyBindingOf(AppLink& app, const ObjRef& r, size_t actions) {
  // Qt lists its actions without key bindings, and answers them one by one.
  std::string key = r.bus + r.path;
  if (auto it = keyBindings_.find(key); it != keyBindings_.end()) return it->second;
  // At most eight actions are asked about, so an object with 12 actions costs eight calls, not
  // twelve.
  std::vector<Call> calls(std::min<size_t>(actions, 8));
  for (size_t i = 0; i < calls.size(); ++i) {
    calls[i].msg = method(r, kAction, "GetKeyBinding");
    appendInt(calls[i].msg, static_cast<int32_t>(i));
  }
  run(app, calls);
  std::string binding;
  for (auto& c : calls)
    if (auto k = readString(c.reply); k && !k->empty() && binding.empty()) binding = *k;
  // An empty binding is stored too, so an object without one is not asked again until forget.
  return keyBindings_[key] = binding;
}

int32_t AtspiAccessibility::wholeTextEnd(AppLink& app) {
  // GTK 4.8 answers GetText(0, -1) with nothing; a past-the-end offset is
  // clamped by every toolkit that has that fault.
  return windowRelative(app) ? INT32_MAX : -1;
}

// The scope itself is never a result, only what lies below it. A result needs all the given
// states, and one of the roles unless that list is empty.
std::vector<ObjRef> AtspiAccessibility::searchDown(AppLink& app, const ObjRef& scope, uint64_t states,
                                                   const std::vector<uint32_t>& roles, int count) {
  // Breadth first below scope, entering only what is showing when showing
  // is asked for (nothing below a hidden object shows), as far as
  // kSearchObjects objects.
  constexpr size_t kSearchObjects = 1500;
  std::vector<ObjRef> out;
  std::vector<ObjRef> queue{scope};
  bool showingOnly = hasState(states, ATSPI_STATE_SHOWING);
  // The queue grows while it is walked, hence the index in place of an iterator. Both limits can
  // end the search early, so fewer results than asked for do not prove that there are no more.
  for (size_t i = 0; i < queue.size() && i < kSearchObjects && out.size() < size_t(count); ++i) {
    uint32_t role = bundle(app, queue[i]).role;
    auto [st, kids] = childRefs(app, queue[i]);
    if (st != CallStatus::Ok) continue;
    prefetch(app, std::make_shared<std::vector<ObjRef>>(kids), 0, role);
    for (auto& k : kids) {
      const Bundle& b = bundle(app, k);
      bool fits = b.status == CallStatus::Ok && (b.states & states) == states &&
                  (roles.empty() || std::find(roles.begin(), roles.end(), b.role) != roles.end());
      if (fits) {
        // A match is also queued below unless the count is reached, so that matches nested inside
        // it are found.
        out.push_back(k);
        if (out.size() >= size_t(count)) break;
      }
      if (!showingOnly || hasState(b.states, ATSPI_STATE_SHOWING)) queue.push_back(k);
    }
  }
  return out;
}

// Like searchDown, but it judges children by glances where they are fresh and reads full bundles
// just for the others. It enters showing objects only and gives up when the application stalls, so
// the caller must check app.stalled before taking an empty result for "none".
std::vector<ObjRef> AtspiAccessibility::searchShown(AppLink& app, const ObjRef& scope, uint64_t states, int count) {
  constexpr size_t kSearchObjects = 1500;
  std::vector<ObjRef> out;
  std::vector<ObjRef> queue{scope};
  for (size_t i = 0; i < queue.size() && i < kSearchObjects && out.size() < size_t(count) && !app.stalled; ++i) {
    // The root is known to be the application, so its role is filled in without reading it.
    uint32_t role =
        i == 0 && queue[i].path == kRootPath ? uint32_t(ATSPI_ROLE_APPLICATION) : bundle(app, queue[i]).role;
    auto [st, kids] = childRefs(app, queue[i]);
    if (st != CallStatus::Ok) continue;
    glanceWhole(app, kids, role);
    if (const Bundle* fb = freshBundle(queue[i]); fb && knownLong(queue[i]) && !cutShort(queue[i]))
      // The walk that follows reads it too: served once more.
      bundles_[queue[i].bus + queue[i].path].children = kids;
    prefetch(app, std::make_shared<std::vector<ObjRef>>(kids), 0, role, false, true);
    for (auto& k : kids) {
      uint64_t has = 0;
      if (const Glance* g = freshGlance(k)) {
        // Unlike in hiddenChild, a child that could not be read is skipped: without its states it
        // can neither match nor be entered.
        if (g->status != CallStatus::Ok) continue;
        has = g->states;
      } else {
        const Bundle& b = bundle(app, k);
        if (b.status != CallStatus::Ok) continue;
        has = b.states;
      }
      if ((has & states) == states) {
        out.push_back(k);
        if (out.size() >= size_t(count)) break;
      }
      // Nothing below an object that does not show shows.
      if (hasState(has, ATSPI_STATE_SHOWING)) queue.push_back(k);
    }
  }
  return out;
}

// ---- positions ----

const AtspiAccessibility::Toolkit* AtspiAccessibility::toolkitOf(AppLink& app) {
  // The toolkit's name and version are kept per bus name across requests, so they are normally
  // asked for once. Null means that the application did not answer.
  if (auto it = toolkits_.find(app.bus); it != toolkits_.end()) return &it->second;
  std::vector<Call> calls(2);
  calls[0].msg = propGet({app.bus, kRootPath}, kApplication, "ToolkitName");
  calls[1].msg = propGet({app.bus, kRootPath}, kApplication, "Version");
  run(app, calls);
  auto name = readString(calls[0].reply);
  auto version = readString(calls[1].reply);
  if (!name || !version) return nullptr;  // asked again next time
  return &(toolkits_[app.bus] = Toolkit{*name, *version});
}

// An unknown toolkit counts as reporting screen positions.
bool AtspiAccessibility::windowRelative(AppLink& app) {
  const Toolkit* t = toolkitOf(app);
  return t && reportsWindowRelative(t->name, t->version);
}

bool AtspiAccessibility::answersGetAll(AppLink& app) {
  // Unknown (the application did not answer): one by one, which every
  // toolkit answers.
  const Toolkit* t = toolkitOf(app);
  return t && toolkitAnswersGetAll(t->name);
}

// An unknown toolkit counts as unsafe here, so silence from the application does not lead to
// listing its actions.
bool AtspiAccessibility::listsActionsSafely(AppLink& app) {
  const Toolkit* t = toolkitOf(app);
  return t && toolkitListsActionsSafely(t->name);
}

bool AtspiAccessibility::namesByLabels(AppLink& app) {
  const Toolkit* t = toolkitOf(app);
  return t && toolkitNamesByLabels(t->name);
}

bool AtspiAccessibility::listsChildrenCheaply(AppLink& app) {
  const Toolkit* t = toolkitOf(app);
  return t && toolkitListsChildrenCheaply(t->name);
}

// Positions may be relative to the window because of the desktop as a whole or because of this one
// toolkit.
bool AtspiAccessibility::placedByWindow(AppLink& app) { return x_->placesByWindow() || windowRelative(app); }

// Tells whether an AT-SPI window and an X client are the same window. Window-relative extents are
// first moved by the client's corner: a window reported at 0, 0 whose client lies at 100, 50 is
// compared as lying at 100, 50.
bool AtspiAccessibility::isClientOf(AppLink& app, const Rect& windowExtents, const XClient& c) {
  Rect e = windowExtents;
  if (placedByWindow(app)) {
    e.x += c.window.client.x;
    e.y += c.window.client.y;
  }
  // With a shadow around the window just the sizes are compared, so two windows of one size can
  // both match; xWindowOf then tells them apart by title.
  if (x_->placesByWindow() && holdsShadow(Size{e.w, e.h}, Size{c.window.client.w, c.window.client.h})) return true;
  return sameWindow(c, e);
}

// The offset to add to an object's reported position to get a screen position. It is 0, 0 for
// applications that report screen positions, and also when the object's window cannot be found.
Point AtspiAccessibility::originOf(AppLink& app, const ObjRef& r) {
  if (!placedByWindow(app)) return Point{0, 0};
  // Positions are relative to the client window of the object's window.
  ObjRef window = r;
  // The walk up is limited to 64 parents, so a tree whose parents form a loop cannot hang the
  // request.
  for (int i = 0; i < 64; ++i) {
    const Bundle& b = bundle(app, window);
    if (b.status != CallStatus::Ok) return Point{0, 0};
    if (isTopLevel(b)) break;
    if (b.props.parent.empty()) return Point{0, 0};
    window = b.props.parent;
  }
  // Stored per window, so that the objects of a window share one match against the X clients.
  std::string key = window.bus + window.path;
  if (auto it = origins_.find(key); it != origins_.end()) return it->second;
  Point origin{0, 0};
  if (auto id = xWindowOf(app, window))
    if (auto c = x_->client(*id)) {
      Point inSurface = windowInSurface(app, window, *c);
      // Reported positions count from the corner of the surface, shadow included. With the client
      // at 100, 50 and the window 26, 23 inside its surface, the origin is 74, 27; an object
      // reported at 36, 33 then lies at 110, 60 on screen, which is 10, 10 inside the window.
      origin = Point{c->window.client.x - inSurface.x, c->window.client.y - inSurface.y};
    }
  // A failed match is stored as 0, 0 too and not tried again before the next forget.
  origins_[key] = origin;
  return origin;
}

// How far the visible window lies inside the surface that also holds its shadow. It is 0, 0 where
// there is no such shadow or the extents are unknown.
Point AtspiAccessibility::windowInSurface(AppLink& app, const ObjRef& window, const XClient& c) {
  const Bundle& b = bundle(app, window);
  if (!x_->placesByWindow() || !b.extents || unknownExtents(*b.extents)) return Point{0, 0};
  auto rectOf = [](const std::vector<int32_t>& e) {
    return Rect{double(e[0]), double(e[1]), double(e[2]), double(e[3])};
  };
  Rect surface = rectOf(*b.extents);
  uint32_t role = b.role;
  Size size{c.window.client.w, c.window.client.h};
  if (!holdsShadow(Size{surface.w, surface.h}, size)) return Point{0, 0};
  // The places of the window's direct children are the evidence for where the visible part sits
  // within the surface.
  std::vector<Rect> children;
  auto [st, kids] = childRefs(app, window);
  prefetch(app, std::make_shared<std::vector<ObjRef>>(kids), 0, role);
  for (const auto& k : kids)
    if (const Bundle& kb = bundle(app, k); kb.status == CallStatus::Ok && kb.extents && !unknownExtents(*kb.extents))
      children.push_back(rectOf(*kb.extents));
  // The namespace has to be named: inside the class, the plain name would find this member
  // function instead of the free one.
  return atspi::windowInSurface(surface, size, children);
}

std::optional<Rect> AtspiAccessibility::screenRect(AppLink& app, const ObjRef& r) {
  // A glance is enough unless the object may be an entry of a closed menu. That case needs the
  // parent, to tell a real menu from the list of a combo box.
  if (const Glance* g = freshGlance(r); g && !closedMenuEntry(g->facts())) return placedRect(app, r, g->extents, false);
  const Bundle& b = bundle(app, r);
  bool closedItem = closedMenuEntry(b.facts()) && !isSelectList(app, b.props.parent);
  return placedRect(app, r, b.extents, closedItem);
}

// A menu whose parent is a combo box is the box's list of options. Its entries keep their places
// even while it is closed, since they can be chosen without opening it.
bool AtspiAccessibility::isSelectList(AppLink& app, const ObjRef& menu) {
  if (menu.empty() || menu.path == kRootPath) return false;
  const Bundle& b = bundle(app, menu);
  return b.status == CallStatus::Ok && b.role == ATSPI_ROLE_MENU && b.parentRole == ATSPI_ROLE_COMBO_BOX;
}

std::optional<Rect> AtspiAccessibility::placedRect(AppLink& app, const ObjRef& r,
                                                   std::optional<std::vector<int32_t>> extents, bool closedItem) {
  if (!extents) return std::nullopt;
  std::vector<int32_t> e = *extents;
  if (unknownExtents(e)) return std::nullopt;
  Rect rect{double(e[0]), double(e[1]), double(e[2]), double(e[3])};
  // Returned without adding the origin, which would turn a position that marks a hidden object
  // into one that looks ordinary.
  if (hiddenExtents(e)) return rect;
  if (closedItem && !windowRelative(app)) {
    // Off every screen, as GTK 3 reports it, so that a snapshot leaves it out.
    rect.x = rect.y = double(INT_MIN);
    return rect;
  }
  Point o = originOf(app, r);
  rect.x += o.x;
  rect.y += o.y;
  return rect;
}

// Mirrors childElements: where the parent is a submenu item, the made-up menu is returned in
// between, so that walking down and then up passes the same elements. An object without a parent
// gives an empty element.
Element AtspiAccessibility::parentElement(AppLink& app, const Handle& h) {
  const Bundle& b = bundle(app, {h.bus, h.path});
  ObjRef p = b.props.parent;
  if (p.empty()) return {};
  if (p.path == kRootPath) return make({Kind::App, h.pid, h.bus, "", 0});
  const Bundle& pb = bundle(app, p);
  if (isSubmenuItem(pb.role, pb.parentRole)) return make({Kind::Menu, h.pid, p.bus, p.path, 0});
  return nodeElement(p, h.pid);
}

std::optional<Rect> AtspiAccessibility::menuFrame(AppLink& app, const Handle& h) {
  // The menu itself is not an object: it covers its showing items.
  auto [st, kids] = childRefs(app, {h.bus, h.path});
  if (st != CallStatus::Ok) return std::nullopt;
  auto list = std::make_shared<std::vector<ObjRef>>(kids);
  prefetch(app, list, 0, ATSPI_ROLE_MENU);
  // Starts as the null rectangle, which unionWith replaces with the first item. Items at 10, 40
  // sized 120 by 20 and at 10, 60 sized 150 by 20 give 10, 40 sized 150 by 40.
  Rect all{INFINITY, INFINITY, 0, 0};
  for (auto& k : kids) {
    const Bundle& b = bundle(app, k);
    if (!b.extents || hiddenExtents(*b.extents) || unknownExtents(*b.extents) ||
        !hasState(b.states, ATSPI_STATE_SHOWING))
      continue;
    const auto& e = *b.extents;
    all = all.unionWith(Rect{double(e[0]), double(e[1]), double(e[2]), double(e[3])});
  }
  if (all.isNull()) {
    // The closed list of a combo box lies where the box is: its options
    // are chosen through their action without opening it.
    if (isSelectList(app, {h.bus, h.path}))
      if (auto own = screenRect(app, {h.bus, h.path})) return own;
    // No entry shows, so the menu is closed: it is placed off every screen, at the same corner
    // placedRect uses for closed entries.
    return Rect{double(INT_MIN), double(INT_MIN), 1, 1};
  }
  return all;
}

AXResult AtspiAccessibility::readMenu(const Handle& h, const std::string& name) {
  AppLink* app = linkOf(h);
  if (!app) return fail(kAXErrorInvalidUIElement);
  // The menu has no object of its own, so the submenu item behind it decides whether it still
  // exists and whether it is enabled.
  const Bundle& item = bundle(*app, {h.bus, h.path});
  if (item.status != CallStatus::Ok) return fail(codeOf(item.status));
  if (name == "AXRole") return ok(std::string("AXMenu"));
  // The parent has the same bus and path as the menu; only the kind changes.
  if (name == "AXParent") return ok(make({Kind::Node, h.pid, h.bus, h.path, 0}));
  if (name == "AXChildren" || name == "AXVisibleChildren") return childElements(*app, h, true);
  if (name == "AXEnabled") return ok(hasState(item.states, ATSPI_STATE_SENSITIVE));
  if (name == "AXTitle" || name == "AXDescription") return ok(std::string());
  if (name == "AXFocused" || name == "AXSelected") return ok(false);
  if (name == "AXPosition" || name == "AXSize") {
    auto f = menuFrame(*app, h);
    if (!f) return fail(kAXErrorCannotComplete);
    if (name == "AXPosition") return ok(Point{f->x, f->y});
    return ok(Size{f->w, f->h});
  }
  return fail(kAXErrorAttributeUnsupported);
}

// ---- X-only applications ----

AXResult AtspiAccessibility::readXApp(const Handle& h, const std::string& name) {
  // Answered before the windows are looked up, so the role can be read even after the last window
  // has closed. The attributes below then fail as invalid.
  if (name == "AXRole") return ok(std::string("AXApplication"));
  auto clients = x_->clients(h.pid);
  if (clients.empty()) return fail(kAXErrorInvalidUIElement);
  auto window = [&](const XClient& c) { return make({Kind::XWindow, h.pid, "", "", c.id}); };
  if (name == "AXWindows" || name == "AXChildren") {
    std::vector<Element> out;
    for (auto& c : clients) out.push_back(window(c));
    return ok(out);
  }
  unsigned long active = x_->activeWindow();
  auto activeClient = std::find_if(clients.begin(), clients.end(), [&](auto& c) { return c.id == active; });
  if (name == "AXFocusedWindow") {
    if (activeClient == clients.end()) return fail(kAXErrorNoValue);
    return ok(window(*activeClient));
  }
  // Without an active window of this process, the first client in the desk's order stands in.
  if (name == "AXMainWindow") return ok(window(activeClient != clients.end() ? *activeClient : clients.front()));
  if (name == "AXFrontmost") return ok(activeClient != clients.end());
  if (name == "AXTitle") return ok(clients.front().title);
  // A menu bar or focused element is a sensible question that X cannot answer, so it has no value;
  // other names are unsupported.
  return fail(name == "AXMenuBar" || name == "AXFocusedUIElement" ? kAXErrorNoValue : kAXErrorAttributeUnsupported);
}

AXResult AtspiAccessibility::readXWindow(const Handle& h, const std::string& name) {
  // The handle holds just the window's id, so the client is looked up again on each read, and a
  // closed window is reported as invalid.
  auto c = x_->client(h.xid);
  if (!c) return fail(kAXErrorInvalidUIElement);
  if (name == "AXRole") return ok(std::string("AXWindow"));
  if (name == "AXSubrole") return ok(std::string(c->dialog ? "AXDialog" : "AXStandardWindow"));
  if (name == "AXTitle") return ok(c->title);
  if (name == "AXModal") return ok(c->modal);
  if (name == "AXPosition") return ok(Point{c->frame().x, c->frame().y});
  if (name == "AXSize") return ok(Size{c->frame().w, c->frame().h});
  if (name == "AXMain" || name == "AXFocused") return ok(x_->activeWindow() == h.xid);
  if (name == "AXMinimized") return ok(c->hidden);
  if (name == "AXFullScreen") return ok(c->fullScreen);
  if (name == "AXEnabled") return ok(true);
  // X knows nothing about what is inside a window, so the tree ends here.
  if (name == "AXChildren") return ok(std::vector<Element>{});
  if (name == "AXParent") return ok(make({Kind::XApp, h.pid, "", "", 0}));
  return fail(kAXErrorAttributeUnsupported);
}

// Finds the focused application through the active X window. This goes through createApplication
// and therefore starts a new request with empty caches.
AXResult AtspiAccessibility::readSystemWide(const std::string& name) {
  if (name == "AXRole") return ok(std::string("AXSystemWide"));
  if (name != "AXFocusedApplication" && name != "AXFocusedUIElement") return fail(kAXErrorAttributeUnsupported);
  auto active = x_->client(x_->activeWindow());
  if (!active || active->pid <= 0) return fail(kAXErrorNoValue);
  Element app = createApplication(active->pid);
  if (name == "AXFocusedApplication") return ok(app);
  // The element's kind decides the reader again: an application known just through X answers that
  // it has no value.
  return copyAttributeValue(app, "AXFocusedUIElement");
}

// ---- windows ----

std::optional<unsigned long> AtspiAccessibility::xWindowOf(AppLink& app, const ObjRef& window) {
  // Matches by frame first and uses the title to break ties. Two 800 by 600 windows titled "A" and
  // "B" may both fit the frame, and then the title picks one.
  const Bundle& b = bundle(app, window);
  if (b.status != CallStatus::Ok || !b.extents) return std::nullopt;
  const auto& e = *b.extents;
  Rect r{double(e[0]), double(e[1]), double(e[2]), double(e[3])};
  std::string title = b.props.name;
  std::vector<XClient> byFrame, byTitle;
  for (auto& c : x_->clients(app.pid)) {
    if (isClientOf(app, r, c)) byFrame.push_back(c);
    if (!title.empty() && c.title == title) byTitle.push_back(c);
  }
  if (byFrame.size() == 1) return byFrame[0].id;
  for (auto& c : byFrame)
    if (c.title == title) return c.id;
  // The title alone is trusted only if no frame fits and exactly one client bears it; two clients
  // with the same title would make it a guess.
  if (byFrame.empty() && byTitle.size() == 1) return byTitle[0].id;
  // Several frames fit and no title agrees, so the first client wins.
  if (!byFrame.empty()) return byFrame[0].id;
  return std::nullopt;
}

std::pair<int, uint32_t> AtspiAccessibility::getWindow(const Element& e) {
  const Handle* h = handleOf(e);
  if (!h) return {kAXErrorInvalidUIElement, 0};
  if (h->kind == Kind::XWindow) return {kAXSuccess, static_cast<uint32_t>(h->xid)};
  if (h->kind != Kind::Node) return {kAXErrorFailure, 0};
  AppLink* app = linkOf(*h);
  if (!app) return {kAXErrorInvalidUIElement, 0};
  const Bundle& b = bundle(*app, {h->bus, h->path});
  if (b.status != CallStatus::Ok) return {codeOf(b.status), 0};
  // Window numbers exist for top-level windows only; a button or a panel fails here, even though
  // it lies in a window.
  if (!isTopLevel(b) || !isWindowRole(b.role)) return {kAXErrorFailure, 0};
  auto id = xWindowOf(*app, {h->bus, h->path});
  if (!id) return {kAXErrorFailure, 0};
  return {kAXSuccess, static_cast<uint32_t>(*id)};
}

std::optional<int32_t> AtspiAccessibility::getPid(const Element& e) {
  const Handle* h = handleOf(e);
  // A dead element still gives the pid it was made for; the system-wide element belongs to no
  // process.
  if (!h || h->kind == Kind::SystemWide) return std::nullopt;
  return h->pid;
}

// ---- changing things ----

bool AtspiAccessibility::menuOpen(AppLink& app, const ObjRef& item) {
  // The cached bundle is dropped first, so that the state is read anew. Without this the waiting
  // loop in closeMenu would keep seeing the same answer.
  bundles_.erase(item.bus + item.path);
  const Bundle& b = bundle(app, item);
  return b.status == CallStatus::Ok && hasState(b.states, ATSPI_STATE_SELECTED);
}

int AtspiAccessibility::closeMenu(AppLink& app, const ObjRef& item) {
  // GTK closes one menu level per Escape, and only an open menu takes it:
  // never send a key when nothing is open.
  for (int level = 0; level < 8 && menuOpen(app, item); ++level) {
    // Each level waits up to 20 times 10 ms for the menu to close before another Escape is sent,
    // so eight levels sleep for 1.6 seconds at most.
    x_->pressEscape();
    for (int i = 0; i < 20 && menuOpen(app, item); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A menu that was not open also counts as success, and no key is sent for it.
  return kAXSuccess;
}

// Waits until the option reads as selected, and fails if it does not within the polls. The caches
// are emptied in each round, so the caller must hold no bundle reference across this call.
int AtspiAccessibility::optionChosen(AppLink& app, const ObjRef& r) {
  for (int i = 0; i < kOptionChosenPolls; ++i) {
    forget();
    const Bundle& b = bundle(app, r);
    if (b.status != CallStatus::Ok) return codeOf(b.status);
    if (hasState(b.states, ATSPI_STATE_SELECTED)) return kAXSuccess;
    std::this_thread::sleep_for(std::chrono::milliseconds(kOptionChosenPollMs));
  }
  return kAXErrorFailure;
}

int AtspiAccessibility::performAction(const Element& e, const std::string& action) {
  const Handle* h = handleOf(e);
  if (!h) return kAXErrorInvalidUIElement;
  if (h->kind == Kind::XWindow) {
    if (action != "AXRaise") return kAXErrorActionUnsupported;
    if (!x_->client(h->xid)) return kAXErrorInvalidUIElement;
    x_->activate(h->xid);
    return kAXSuccess;
  }
  if (h->kind == Kind::Dead) return kAXErrorInvalidUIElement;
  if (h->kind != Kind::Node && h->kind != Kind::Menu) return kAXErrorActionUnsupported;
  AppLink* app = linkOf(*h);
  if (!app) return kAXErrorInvalidUIElement;
  ObjRef r{h->bus, h->path};
  int code = kAXErrorActionUnsupported;
  // The made-up menu is no object the toolkit could act on; it can only be cancelled, which closes
  // it by keyboard.
  if (h->kind == Kind::Menu) {
    if (action == "AXCancel") code = closeMenu(*app, r);
    forget();
    return code;
  }
  const Bundle& b = withActions(*app, r);
  if (b.status != CallStatus::Ok) return codeOf(b.status);
  // A copy, because optionChosen empties the cache that b comes from while f is still needed to
  // decide on that call.
  Facts f = b.facts();
  bool window = isTopLevel(b) && isWindowRole(b.role);
  // Windows are raised through X, which needs the matching client; without a match the action
  // fails.
  if (action == "AXRaise" && window) {
    auto id = xWindowOf(*app, r);
    if (id) x_->activate(*id);
    code = id ? kAXSuccess : kAXErrorFailure;
  } else if (action == "AXCancel" && axRole(f).role == "AXMenu") {
    // Escape is sent only while the menu shows, as the key could otherwise reach something else. A
    // closed menu already is as asked, hence success.
    if (hasState(b.states, ATSPI_STATE_SHOWING)) x_->pressEscape();
    code = kAXSuccess;
  } else if (auto index = toolkitAction(f, action)) {
    DBusMessage* m = method(r, kAction, "DoAction");
    appendInt(m, *index);
    Call c = callOnce(*app, m);
    auto done = readBool(c.reply);
    // An answer that holds no readable yes or no counts as done; only a plain "false" or a failed
    // call is a failure.
    code = c.status != CallStatus::Ok ? codeOf(c.status) : (done.value_or(true) ? kAXSuccess : kAXErrorFailure);
    // For an option, the toolkit's word is not enough: success is reported once the option reads
    // as selected.
    if (code == kAXSuccess && choosesAnOption(f, *index)) code = optionChosen(*app, r);
  } else if ((action == "AXIncrement" || action == "AXDecrement") && hasInterface(f, "Value")) {
    code = stepValue(*app, r, action == "AXIncrement" ? 1 : -1);
  }
  // The action may have changed the tree anywhere, so nothing read before it may be served
  // afterwards.
  forget();
  return code;
}

std::vector<std::string> AtspiAccessibility::copyActionNames(const Element& e) {
  const Handle* h = handleOf(e);
  if (!h) return {};
  if (h->kind == Kind::XWindow) return {"AXRaise"};
  if (h->kind == Kind::Menu) return {"AXCancel"};
  if (h->kind != Kind::Node) return {};
  AppLink* app = linkOf(*h);
  if (!app) return {};
  const Bundle& b = withActions(*app, {h->bus, h->path});
  if (b.status != CallStatus::Ok) return {};
  std::vector<std::string> names = axActions(b.facts());
  // The same test as in performAction, so that raising is offered exactly where it is carried out
  // through X.
  if (isTopLevel(b) && isWindowRole(b.role)) names.push_back("AXRaise");
  if (axRole(b.facts()).role == "AXMenu") names.push_back("AXCancel");
  return names;
}

// Looks for the topmost element at a screen point in stacking order: open menus first, then the
// active window, then the other windows. X-only applications are answered with the window itself.
std::pair<int, Element> AtspiAccessibility::copyElementAtPosition(const Element& appElement, float x, float y) {
  const Handle* h = handleOf(appElement);
  if (!h) return {kAXErrorInvalidUIElement, {}};
  Point p{x, y};
  if (h->kind == Kind::XApp) {
    for (auto& c : x_->clients(h->pid))
      if (!c.hidden && c.frame().contains(p)) return {kAXSuccess, make({Kind::XWindow, h->pid, "", "", c.id})};
    return {kAXErrorNoValue, {}};
  }
  if (h->kind != Kind::App) return {kAXErrorIllegalArgument, {}};
  AppLink* app = linkOf(*h);
  if (!app) return {kAXErrorInvalidUIElement, {}};
  auto contains = [&](const ObjRef& r) {
    // Objects without a place, and those marked as off screen by INT_MIN, cannot be hit.
    auto rect = screenRect(*app, r);
    return rect && rect->x != double(INT_MIN) && rect->y != double(INT_MIN) && rect->contains(p);
  };
  std::vector<ObjRef> menus;
  std::vector<ObjRef> windows = topLevels(*app, &menus);
  if (app->stalled) return {kAXErrorCannotComplete, {}};
  // Open menus lie above every window: context menus, then menus opened from a menu bar.
  std::vector<ObjRef> open = menus;
  for (auto& w : windows) {
    auto items =
        collect(*app, w, (1ull << ATSPI_STATE_SELECTED) | (1ull << ATSPI_STATE_SHOWING), {ATSPI_ROLE_MENU}, 16);
    open.insert(open.end(), items.begin(), items.end());
  }
  // Walked from the back, so the menus opened from windows are tried before the context menus, and
  // later finds before earlier ones.
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    auto [st, kids] = childRefs(*app, *it);
    if (st != CallStatus::Ok) continue;
    auto list = std::make_shared<std::vector<ObjRef>>(kids);
    prefetch(*app, list, 0, ATSPI_ROLE_MENU);
    for (auto& k : kids)
      if (contains(k)) return {kAXSuccess, nodeElement(k, h->pid)};
  }
  // Then the windows, the active one first, each searched down to its deepest child.
  if (auto active = activeWindow(*app, windows)) {
    windows.erase(std::find(windows.begin(), windows.end(), *active));
    windows.insert(windows.begin(), *active);
  }
  for (auto& w : windows) {
    // The first window holding the point gives the answer; windows after it in the list are not
    // tried, even if nothing is found deeper inside this one.
    if (!contains(w)) continue;
    ObjRef cur = w;
    Point origin = originOf(*app, w);
    // Each round asks for the child at the point and goes down into it; the limit of 64 keeps
    // objects that name each other from looping for ever.
    for (int depth = 0; depth < 64; ++depth) {
      DBusMessage* m = method(cur, kComponent, "GetAccessibleAtPoint");
      // Rounded down, not towards zero: x 110.6 with origin 74 gives 36, and a point half a pixel
      // left of the origin gives -1, not 0, so it stays outside.
      appendInt(m, static_cast<int32_t>(std::floor(x - origin.x)));
      appendInt(m, static_cast<int32_t>(std::floor(y - origin.y)));
      appendUint(m, x_->placesByWindow() ? ATSPI_COORD_TYPE_WINDOW : ATSPI_COORD_TYPE_SCREEN);
      Call c = callOnce(*app, m);
      auto next = readRef(c.reply);
      // No answer, or the object naming itself, need not mean that nothing is deeper: children the
      // toolkit could not place are tried before the walk ends.
      if (!next || next->empty() || *next == cur) next = unplacedChildAt(*app, cur, p);
      if (!next) break;
      cur = *next;
    }
    // A label that only repeats its control is part of it (GTK 4).
    ObjRef up = bundle(*app, cur).props.parent;
    if (!up.empty() && up.path != kRootPath) {
      // Facts and name are copied before the parent is read, so the comparison does not rest on an
      // older bundle reference.
      Facts label = bundle(*app, cur).facts();
      std::string labelName = bundle(*app, cur).props.name;
      const Bundle& ub = bundle(*app, up);
      if (repeatsItsParent(ub.facts(), ub.props.name, label, labelName)) cur = up;
    }
    return {kAXSuccess, nodeElement(cur, h->pid)};
  }
  return {kAXErrorNoValue, {}};
}

}  // namespace db::atspi

namespace db {

// Defined in db, outside the atspi namespace, because that is where the factory header declares
// it; inside atspi it would be a different function and the declared one would be missing at link
// time.
std::unique_ptr<Accessibility> makeLinuxAccessibility(Display* dpy) {
  return std::make_unique<atspi::AtspiAccessibility>(dpy);
}

}  // namespace db
