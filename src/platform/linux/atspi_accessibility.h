// The accessibility service of the Linux desktop: AT-SPI2 applications seen
// through the accessibility bus, in the shape the bridge's logic expects
// (roles "AXButton"..., windows, menus as item -> menu -> items, values,
// actions), plus applications that have X windows but no AT-SPI tree.
// docs/linux-backend.md holds the whole mapping.
#pragma once

#include "platform/x11/x11_types.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/accessibility.h"
#include "platform/linux/atspi_dbus.h"
#include "platform/linux/atspi_roles.h"
#include "platform/x11/atspi_x.h"

namespace db::atspi {

// What an element handle stands for.
enum class Kind {
  Dead,        // a process with neither an AT-SPI application nor X windows
  App,         // the root of an AT-SPI application
  Node,        // an AT-SPI object
  Menu,        // the menu under a menu-bar item or submenu item (made up: GTK has none)
  SystemWide,  // the system-wide element
  XApp,        // an application known only by its X windows
  XWindow,     // one of its windows
};

// The backend data of an element handle.
struct Handle {
  Kind kind = Kind::Dead;
  int32_t pid = 0;
  std::string bus;        // App, Node, Menu: the application's bus name
  std::string path;       // Node, Menu: the object path (of the item, for Menu)
  unsigned long xid = 0;  // XWindow
};

// Counters of the accessibility bus traffic (for benchmarks and tests).
struct Traffic {
  long messages = 0;    // method calls sent to applications
  long roundTrips = 0;  // batches waited for
  long objects = 0;     // objects whose attributes were fetched
  long used = 0;        // fetched objects that were then read
};

// The AT-SPI2 accessibility service.
class AtspiAccessibility : public Accessibility {
 public:
  explicit AtspiAccessibility(Display* dpy);
  // The service over another desktop's windows (a compositor's).
  explicit AtspiAccessibility(std::unique_ptr<XDesk> desk);
  ~AtspiAccessibility() override;

  bool isProcessTrusted() override;
  void requestTrust() override;
  void idle() override;
  Element createApplication(int32_t pid) override;
  void setMessagingTimeout(const Element& app, float seconds) override;
  Element createSystemWide() override;
  AXResult copyAttributeValue(const Element& e, const std::string& name) override;
  int setAttributeValue(const Element& e, const std::string& name, const Value& v) override;
  int performAction(const Element& e, const std::string& action) override;
  std::vector<std::string> copyActionNames(const Element& e) override;
  void readActionsAlong(bool on) override { actionsAlong_ = on; }
  std::pair<int, Element> copyElementAtPosition(const Element& app, float x, float y) override;
  std::optional<int32_t> getPid(const Element& e) override;
  std::pair<int, uint32_t> getWindow(const Element& e) override;
  Element descendantAt(const Element& e, const std::vector<int64_t>& indexes) override;
  void limitReads(std::optional<size_t> records) override { readsLeft_ = records; }

  // Bus traffic so far.
  const Traffic& traffic() const { return traffic_; }

 private:
  // Everything one pipelined fetch learns about an object.
  struct Bundle {
    double at = 0;
    mutable bool used = false;  // read since fetched
    CallStatus status = CallStatus::Failed;
    AccessibleProps props;
    uint32_t role = 0;
    uint64_t states = 0;
    std::vector<std::string> interfaces;
    std::optional<std::vector<int32_t>> extents;
    uint32_t parentRole = 0;
    std::optional<std::string> text;
    std::optional<double> number;
    std::optional<ObjRef> labelledBy;
    std::vector<ActionInfo> actions;
    bool actionsRead = false;  // actions fetched, or the object has none
    ObjRef ref;
    uint64_t run = 0;                             // the prefetch that fetched it
    std::optional<std::vector<ObjRef>> children;  // fetched along; served once
    Facts facts() const;
  };
  // A first look at an object in a long child list: enough to tell whether
  // it is hidden or lies off the screen, so that the rows of a long table
  // scrolled out of view cost three calls each instead of a whole fetch.
  struct Glance {
    double at = 0;
    CallStatus status = CallStatus::Failed;
    uint32_t role = 0;
    uint32_t parentRole = 0;
    uint64_t states = 0;
    std::optional<std::vector<int32_t>> extents;
    Facts facts() const;
  };
  // A sibling list remembered so that a miss prefetches the siblings after it.
  // The lists of one level of a prefetch, each with its parent's role.
  using LevelLists = std::vector<std::pair<std::shared_ptr<std::vector<ObjRef>>, uint32_t>>;
  struct SiblingSlot {
    std::shared_ptr<std::vector<ObjRef>> list;
    size_t index = 0;
    uint32_t parentRole = 0;
    bool descend = false;
    // The other lists of its level, list being the `cousin`-th: a miss
    // fetches on into those after it, so that a level of short lists (a
    // page's links, one text each) left by a prefetch out of budget is not
    // fetched one list per round trip.
    std::shared_ptr<const LevelLists> cousins;
    size_t cousin = 0;
  };
  // Fetches on from a miss at slot, into the lists of its level after it.
  void prefetchOn(AppLink& app, const SiblingSlot& slot, bool skipGlanced = false);
  // Prefetches a child list a walk is given: on into its cousins when an
  // earlier prefetch left its level for later.
  void prefetchGiven(AppLink& app, const std::shared_ptr<std::vector<ObjRef>>& list, uint32_t parentRole);

  bool connected();
  double now() const;
  void forget();
  Element make(Handle h) const;
  Element nodeElement(const ObjRef& r, int32_t pid) const;
  static const Handle* handleOf(const Element& e);
  AppLink* linkOf(const Handle& h);
  // The link of an application, with its peer connection once it has one.
  AppLink& appLink(const std::string& bus);
  int codeOf(CallStatus s) const;

  // Fetching: a batch of calls, or one call alone, sent, waited for and
  // counted in the traffic.
  void run(AppLink& app, std::vector<Call>& calls);
  Call callOnce(AppLink& app, DBusMessage* msg);
  struct Waves;  // one pipelined fetch, level by level
  void fetch(AppLink& app, const std::vector<ObjRef>& objs, uint32_t parentRole);
  static bool showing(const Bundle& b);
  const Bundle& markUsed(const Bundle& b);
  // The fresh full fetch of an object, if there is one.
  const Bundle* freshBundle(const ObjRef& r) const;
  // Glances, in one batch, at up to `most` (a prefetch's worth) of the
  // objects of child lists, each from `from` on, that have no fresh fetch.
  struct GlanceSpan {
    const std::vector<ObjRef>* objs;
    size_t from = 0;
    uint32_t parentRole = 0;
  };
  void glanceAll(AppLink& app, const std::vector<GlanceSpan>& spans, size_t most = 256);
  // Glances at every entry of a long child list a walk is given, in
  // batches: which are hidden must be known of all before it is listed.
  void glanceWhole(AppLink& app, const std::vector<ObjRef>& list, uint32_t parentRole);
  // Glances at the object and the siblings after it, when it sits in a long
  // list a walk reads.
  void glanceAhead(AppLink& app, const ObjRef& r);
  // For a child list of parent's too long to glance at whole (count
  // entries; `known` when fetched already, otherwise its entries are asked
  // by index): when a few entries spread over it lie in order, the part
  // that can show, at most 2048 entries; the parent then answers as
  // giving only what shows. Nullopt for a short list, one not in order, or
  // one with half its entries or more on show.
  std::optional<std::vector<ObjRef>> shownSlice(AppLink& app, const ObjRef& parent, size_t count,
                                                const std::vector<ObjRef>* known);
  // Parent's children at these indexes, into refs (those not there yet),
  // and the places of entries of refs, into placed: one batch each; false
  // when one is not answered (or has no place).
  bool childrenAt(AppLink& app, const ObjRef& parent, const std::vector<size_t>& indexes,
                  std::map<size_t, ObjRef>& refs);
  bool placesOf(AppLink& app, const std::vector<size_t>& indexes, std::map<size_t, ObjRef>& refs,
                std::map<size_t, Rect>& placed);
  // The whole list, or its part that can show when it is long and in order.
  std::vector<ObjRef> sliced(AppLink& app, const ObjRef& parent, std::vector<ObjRef> list);
  // True when a fresh child list of the object was cut to what shows.
  bool cutShort(const ObjRef& r) const;
  // The fresh glance at an object, if there is one and no fresh fetch.
  const Glance* freshGlance(const ObjRef& r) const;
  const Bundle& bundle(AppLink& app, const ObjRef& r);
  // The object's bundle with its actions read: a walk reads them only where
  // the role needs them, so a miss here reads them for the object and the
  // fetched siblings after it in one round trip.
  const Bundle& withActions(AppLink& app, const ObjRef& r);
  // After "select" on an option: kAXSuccess once the option reads as
  // chosen, kAXErrorFailure when it still does not after a short wait.
  int optionChosen(AppLink& app, const ObjRef& r);
  std::pair<CallStatus, std::vector<ObjRef>> childRefs(AppLink& app, const ObjRef& r);
  // Adds GetChildren of r to a batch, with the query of which children
  // manage their descendants in the slot after it; gives GetChildren's index.
  int askChildren(AppLink& app, std::vector<Call>& calls, const ObjRef& r);
  // The child list askChildren asked at `at` (nullopt when it failed); the
  // children the query found plain are remembered as such.
  std::optional<std::vector<ObjRef>> readChildren(AppLink& app, std::vector<Call>& calls, int at, double t);
  // True when a fresh query of its parent found the object not managing its
  // descendants: its child list may be asked before its states are known.
  bool knownPlain(const ObjRef& r) const;
  // Fetches a sibling list from `from` on; with `descend`, breadth first
  // down through what is showing, as a walk will read it; with
  // `skipGlanced`, leaving out what a glance found hidden or off the screen.
  void prefetch(AppLink& app, const std::shared_ptr<std::vector<ObjRef>>& list, size_t from, uint32_t parentRole,
                bool descend = false, bool skipGlanced = false);
  size_t descendBudget() const;
  // Objects that manage their descendants (atspi_managed.cc): never asked
  // for all their children, only for those on show (a table's cells between
  // its corners, else the first children), at most 256.
  static bool managesDescendants(const Bundle& b);
  std::vector<ObjRef> shownDescendants(AppLink& app, const ObjRef& r);
  std::vector<ObjRef> shownCells(AppLink& app, const ObjRef& table, const std::vector<int32_t>& extents);
  std::vector<ObjRef> collect(AppLink& app, const ObjRef& scope, uint64_t states, std::vector<uint32_t> roles,
                              int count);
  std::vector<ObjRef> searchDown(AppLink& app, const ObjRef& scope, uint64_t states, const std::vector<uint32_t>& roles,
                                 int count);
  // Searches down where the Collection query would be too slow: breadth
  // first through what shows, long lists glanced at, not fetched (a walk
  // of the same window then finds them glanced).
  std::vector<ObjRef> searchShown(AppLink& app, const ObjRef& scope, uint64_t states, int count);

  // Reads by kind.
  AXResult readApp(const Handle& h, const std::string& name);
  AXResult readNode(const Handle& h, const std::string& name);
  // Reads of an object by the interface that answers them (atspi_node.cc):
  // its place (Component), what the window manager knows of a top level
  // (the title shown when it has none), a menu item's shortcut (Action),
  // and the objects around it.
  AXResult readPlace(AppLink& app, const ObjRef& r, const std::string& name);
  AXResult readWindowAttribute(AppLink& app, const ObjRef& r, std::string shownTitle, const std::string& name);
  AXResult readShortcut(AppLink& app, const ObjRef& r, uint32_t role, const std::string& name);
  AXResult readRelative(AppLink& app, const Handle& h, const std::string& name);
  AXResult readMenu(const Handle& h, const std::string& name);
  AXResult readXApp(const Handle& h, const std::string& name);
  AXResult readXWindow(const Handle& h, const std::string& name);
  AXResult readSystemWide(const std::string& name);

  // Applications and their windows.
  std::vector<ObjRef> topLevels(AppLink& app, std::vector<ObjRef>* contextMenus);
  std::optional<ObjRef> activeWindow(AppLink& app, const std::vector<ObjRef>& windows);
  std::optional<ObjRef> mainWindow(AppLink& app, const std::vector<ObjRef>& windows);
  std::optional<unsigned long> xWindowOf(AppLink& app, const ObjRef& window);
  bool isTopLevel(const Bundle& b) const;
  AXResult childElements(AppLink& app, const Handle& h, bool asMenu);
  // One level of a path followed down (atspi_path.cc): where the `at`-th
  // listed child sits in a raw child list (past its end when there are
  // fewer), its role and, with listToo and when it could be asked along, its
  // own list; nullopt when the level must be read the general way (a sibling
  // up to it may repeat its parent or did not answer).
  struct Step {
    size_t index = SIZE_MAX;
    uint32_t role = 0;
    std::optional<std::vector<ObjRef>> children;
  };
  std::optional<Step> stepDown(AppLink& app, const std::vector<ObjRef>& kids, size_t at, uint32_t parentRole,
                               bool listToo);
  bool hiddenChild(AppLink& app, const Facts& parent, const std::string& parentName, const ObjRef& child);
  int32_t wholeTextEnd(AppLink& app);
  std::string keyBindingOf(AppLink& app, const ObjRef& r, size_t actions);
  // Positions: toolkits that report them relative to the window get the
  // window's place on screen added.
  struct Toolkit {
    std::string name, version;  // "GTK" "3.24.38", "Qt" "5.15.8"
  };
  const Toolkit* toolkitOf(AppLink& app);
  bool windowRelative(AppLink& app);
  // True when the app's positions are relative to its window: it places
  // by window (GTK 4), or no app on this desktop knows where its windows are.
  bool placedByWindow(AppLink& app);
  bool answersGetAll(AppLink& app);
  bool listsActionsSafely(AppLink& app);
  bool namesByLabels(AppLink& app);
  bool listsChildrenCheaply(AppLink& app);
  // Web content (atspi_web.cc).
  bool isBrowser(AppLink& app);
  std::vector<ObjRef> shownDocuments(AppLink& app);
  bool documentsReady(AppLink& app, const std::vector<ObjRef>& docs, std::vector<int32_t>& counts);
  // Asks a browser for its pages' trees and waits, bounded, until the shown
  // documents have their content; unsupported for other applications.
  int exposeWebContent(AppLink& app);
  // True for a browser's document whose tree it has not built yet (no
  // children, no name, no size): its content is missing, not empty.
  bool unbuiltDocument(AppLink& app, const Bundle& b);
  // A browser's menu bar (none, or one): it lies among the browser's own
  // controls a few levels below the window, never in a page, and is looked
  // for there. A Collection query would go through every object of the
  // pages: a second for a table of 10,000 rows in Chromium. Windows with
  // long lists (hasLongLists) have theirs looked for the same way.
  std::vector<ObjRef> browserMenuBar(AppLink& app, const ObjRef& window);
  // Applications of which a fetch saw an object with more than 2,048
  // children (a grid of 5,000 widgets), by bus name, and when: their menu bar and focus
  // are looked for among what shows near the top instead of by Collection
  // queries, which go through every object of the window (half a second
  // each for such a grid). Kept across requests for a while.
  // Their fetches leave such a list out of the first wave (GTK answers a
  // grid's list in half a second, and its Collection query in as much
  // again), and a search hands the list it read on to the walk.
  void noteLongList(AppLink& app, const ObjRef& parent, int32_t count);
  bool hasLongLists(AppLink& app) const;
  bool knownLong(const ObjRef& r) const;
  std::unordered_map<std::string, std::unordered_map<std::string, double>> longLists_;  // bus -> path -> when
  bool isClientOf(AppLink& app, const Rect& windowExtents, const XClient& c);
  Point originOf(AppLink& app, const ObjRef& r);
  // Where a compositor's window lies in the surface that window reports
  // (its shadow drawn by the toolkit; window_shadow.h).
  Point windowInSurface(AppLink& app, const ObjRef& window, const XClient& c);
  std::optional<Rect> screenRect(AppLink& app, const ObjRef& r);
  // The place of an object from its extents; a closed menu's item lies off
  // every screen.
  std::optional<Rect> placedRect(AppLink& app, const ObjRef& r, std::optional<std::vector<int32_t>> extents,
                                 bool closedItem);
  // True for the list of options of a combo box (a web page's select): a
  // menu whose parent is a combo box.
  bool isSelectList(AppLink& app, const ObjRef& menu);
  // The child of parent whose place holds p (screen coordinates), looking
  // through children that have no place of their own, at most levels deep.
  std::optional<ObjRef> childAtPoint(AppLink& app, const ObjRef& parent, Point p, int levels);
  // The same, for where the toolkit's hit test stopped at parent.
  std::optional<ObjRef> unplacedChildAt(AppLink& app, const ObjRef& parent, Point p);
  Element parentElement(AppLink& app, const Handle& h);
  std::optional<Rect> menuFrame(AppLink& app, const Handle& h);
  bool menuOpen(AppLink& app, const ObjRef& item);
  int closeMenu(AppLink& app, const ObjRef& item);
  int stepValue(AppLink& app, const ObjRef& r, double direction);
  // Writes by the interface that takes them: the window manager's frame and
  // activation, the Value or EditableText interface, Component's focus.
  int writeWindow(unsigned long id, const std::string& name, const Value& v);
  int setNodeValue(AppLink& app, const ObjRef& r, const Value& v);
  int grabFocus(AppLink& app, const ObjRef& r);

  std::unique_ptr<XDesk> x_;
  Bus bus_;
  Traffic traffic_;
  bool actionsAlong_ = false;  // every fetched object asks for its actions in its first wave
  std::unordered_map<std::string, Bundle> bundles_;
  std::unordered_map<std::string, Glance> glances_;
  uint64_t fetchRuns_ = 0;
  std::optional<size_t> readsLeft_;  // records the walk under way can still list
  std::unordered_map<std::string, SiblingSlot> siblings_;
  std::unordered_map<std::string, double> cutLists_;          // parents whose child list was cut, and since when
  std::unordered_map<std::string, double> plain_;             // objects known not to manage descendants, and since when
  std::unordered_set<std::string> noCollection_;              // applications without Collection queries, by bus name
  std::unordered_map<std::string, Toolkit> toolkits_;         // by bus name, for the bridge's life
  std::unordered_map<std::string, Point> origins_;            // by window, for one request
  std::unordered_map<std::string, std::string> keyBindings_;  // by object, for one request
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace db::atspi
