// Fetching objects from applications: one object's attributes in two
// pipelined waves, sibling lists prefetched breadth first so that a walk in
// pre-order finds most of what it reads already fetched, and Collection
// queries.
#include "platform/linux/atspi_accessibility.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <unordered_set>

#include "platform/linux/shown_range.h"

namespace db::atspi {

namespace {

// How long one fetch of an object may serve later reads. Every request of
// the bridge starts by making an application element, which drops all
// fetched data, so this only bounds a single long walk.
constexpr double kBundleLife = 2.0;
// How many objects one prefetch asks for at most.
constexpr size_t kPrefetchChunk = 256;
// How many objects a prefetch down through a subtree asks for at least.
constexpr size_t kDescendChunk = 16;
// Child lists longer than this are glanced at before they are fetched: most
// of a long table's rows lie off the screen, where a walk reads only their place.
constexpr size_t kGlanceAbove = 32;
// Child lists longer than this are first looked at in a few places: when
// those lie in order, only the part that can show is listed, asked by
// index. (A web table of 10,000 rows asked whole costs Chromium a second,
// and glanced at whole 30,000 calls, which keep it busy past its time-out.)
constexpr size_t kCutAbove = kPrefetchChunk;
// How many entries of such a list one look reads the place of, and how
// many looks it takes at most; each narrows the part that can show about
// fifteenfold.
constexpr size_t kPlacesPerLook = 16;
constexpr int kLooks = 4;
// The most entries such a list gives as its part on show (a page of small
// buttons shows 800 of its 5,200 at once).
constexpr size_t kShownEntries = 2048;
// The states that a parent's Collection query picks children by: those that
// manage their descendants.
constexpr uint64_t kManaging = 1ull << ATSPI_STATE_MANAGES_DESCENDANTS;

// The first labelled-by target of a GetRelationSet reply.
std::optional<ObjRef> labelledBy(const Reply& reply) {
  for (auto& [type, targets] : readRelations(reply).value_or(std::vector<std::pair<uint32_t, std::vector<ObjRef>>>{}))
    if (type == ATSPI_RELATION_LABELLED_BY && !targets.empty()) return targets[0];
  return std::nullopt;
}

std::string shortInterface(const std::string& full) {
  const std::string prefix = "org.a11y.atspi.";
  return full.rfind(prefix, 0) == 0 ? full.substr(prefix.size()) : full;
}

// Appends a (aiia{ss}iaiiasib) match rule: all of `states`, any of `roles`.
void appendRule(DBusMessage* m, uint64_t states, const std::vector<uint32_t>& roles) {
  DBusMessageIter it, rule, arr, dict;
  dbus_message_iter_init_append(m, &it);
  dbus_message_iter_open_container(&it, DBUS_TYPE_STRUCT, nullptr, &rule);
  dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "i", &arr);
  for (int w = 0; w < 2; ++w) {
    int32_t word = static_cast<int32_t>(static_cast<uint32_t>(states >> (32 * w)));
    dbus_message_iter_append_basic(&arr, DBUS_TYPE_INT32, &word);
  }
  dbus_message_iter_close_container(&rule, &arr);
  int32_t stateMatch = states ? ATSPI_Collection_MATCH_ALL : ATSPI_Collection_MATCH_NONE;
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &stateMatch);
  dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "{ss}", &dict);
  dbus_message_iter_close_container(&rule, &dict);
  int32_t attrMatch = ATSPI_Collection_MATCH_NONE;
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &attrMatch);
  dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "i", &arr);
  int32_t words[4] = {0, 0, 0, 0};
  for (uint32_t r : roles)
    if (r < 128) words[r / 32] |= static_cast<int32_t>(1u << (r % 32));
  if (!roles.empty())
    for (int32_t& w : words) dbus_message_iter_append_basic(&arr, DBUS_TYPE_INT32, &w);
  dbus_message_iter_close_container(&rule, &arr);
  int32_t roleMatch = roles.empty() ? ATSPI_Collection_MATCH_NONE : ATSPI_Collection_MATCH_ANY;
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &roleMatch);
  dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "s", &arr);
  dbus_message_iter_close_container(&rule, &arr);
  int32_t ifaceMatch = ATSPI_Collection_MATCH_NONE;
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &ifaceMatch);
  dbus_bool_t invert = FALSE;
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_BOOLEAN, &invert);
  dbus_message_iter_close_container(&it, &rule);
}

// A Collection query of the objects below scope that have all of `states`
// and any of `roles`, as many as count (0: all); only scope's children
// unless traverse.
DBusMessage* matchesMessage(const ObjRef& scope, uint64_t states, const std::vector<uint32_t>& roles, int count,
                            bool traverse) {
  DBusMessage* m = method(scope, kCollection, "GetMatches");
  appendRule(m, states, roles);
  uint32_t sortBy = ATSPI_Collection_SORT_ORDER_CANONICAL;
  int32_t n = count;
  dbus_bool_t deep = traverse ? TRUE : FALSE;
  dbus_message_append_args(m, DBUS_TYPE_UINT32, &sortBy, DBUS_TYPE_INT32, &n, DBUS_TYPE_BOOLEAN, &deep,
                           DBUS_TYPE_INVALID);
  return m;
}

}  // namespace

void AtspiAccessibility::run(AppLink& app, std::vector<Call>& calls) {
  long n = 0;
  for (auto& c : calls)
    if (c.msg) ++n;
  if (n == 0) return;
  traffic_.messages += n;
  traffic_.roundTrips += 1;
  bus_.run(app, calls);
}

Call AtspiAccessibility::callOnce(AppLink& app, DBusMessage* msg) {
  std::vector<Call> calls(1);
  calls[0].msg = msg;
  run(app, calls);
  return std::move(calls[0]);
}

// ---- fetching ----

// One pipelined fetch, level by level. The first wave of an object (what
// every read needs, its child list included) goes out in the same batch as
// the second wave (what depends on role and interfaces) of the level above,
// so fetching N levels costs N + 1 round trips.
struct AtspiAccessibility::Waves {
  // A sibling list to fetch from `from` on; `remember` records the list so
  // that a later miss inside it prefetches the siblings after the miss.
  struct Level {
    std::shared_ptr<std::vector<ObjRef>> list;
    size_t from = 0;
    uint32_t parentRole = 0;
  };
  // An object in flight and where its calls sit in the batch.
  struct Item {
    ObjRef ref;
    uint32_t parentRole = 0;
    Bundle* b = nullptr;
    size_t first = 0;
    // Call indexes; kAnswered once a speculative call's reply was read.
    int parentRoleCall = -1, text = -1, number = -1, relations = -1, actions = -1, attributes = -1;
    int props = -1;                               // Description, Parent, ChildCount asked one by one (Qt)
    std::optional<Glance> glance = std::nullopt;  // role, states and place known already
    int children = -1;                            // GetChildren in the second wave (nothing fetched below)
    int childList = -1;    // GetChildren, then the Collection query of the children that manage descendants
    int actionCount = -1;  // NActions, then kNamesAsked GetName calls (Gecko)
  };
  // An object with more actions than names asked along (Gecko).
  struct MoreNames {
    ObjRef ref;
    Bundle* b = nullptr;
    int count = 0;
  };
  static constexpr int kAnswered = -2;
  static constexpr size_t kFirst = 5;

  AtspiAccessibility& ax;
  AppLink& app;
  bool remember;
  // Objects fetched alone (no level below follows) also ask for relations
  // and actions in the first wave: most then need no second round trip.
  bool speculate = false;
  // Objects glanced at and found hidden or off the screen are left out: a
  // walk that lists children reads no more of them.
  bool skipGlanced = false;
  // Whether the fetch goes down through the child lists (set by run).
  bool descending = false;

  // Action names asked along with the count, one call each, where GetActions
  // is unsafe: browsers list one or two actions.
  static constexpr int kNamesAsked = 2;
  std::vector<MoreNames> moreNames;

  void addActions(std::vector<Call>& calls, Item& it);
  std::vector<ActionInfo> readActionsOf(std::vector<Call>& calls, Item& it);
  void fetchMoreNames();
  // Reads the actions of fetched objects, all in one batch.
  void fetchActions(std::vector<Item>& items);
  // Reads the child lists a fetch going down still lacks, in one batch.
  void fetchChildren(std::vector<Item>& items);
  void addFirst(std::vector<Call>& calls, Item& it);
  void readFirst(std::vector<Call>& calls, Item& it, double t);
  void addSecond(std::vector<Call>& calls, Item& it);
  void readSecond(std::vector<Call>& calls, Item& it);
  void run(std::vector<Level> level, size_t budget, bool descend);
  // True when a walk will go below the object: it shows, and lies on the
  // screen (a walk does not enter what lies off every screen: rows of a long
  // table scrolled out of view) or has no size to tell.
  bool worthEntering(const Bundle& b);
  bool worthEntering(const Glance& g);
  bool worthEntering(const std::optional<std::vector<int32_t>>& extents);
  std::optional<Rect> root;
  // Which fetch this is: objects remember it, so that a later read of one
  // object's actions also reads those of the objects fetched with it.
  uint64_t runId = 0;
};

bool AtspiAccessibility::Waves::worthEntering(const Bundle& b) { return worthEntering(b.extents); }

bool AtspiAccessibility::Waves::worthEntering(const Glance& g) {
  return g.status == CallStatus::Ok && worthEntering(g.extents);
}

bool AtspiAccessibility::Waves::worthEntering(const std::optional<std::vector<int32_t>>& extents) {
  if (extents && hiddenExtents(*extents)) return false;
  if (!extents || ax.windowRelative(app)) return true;
  const auto& e = *extents;
  if (e[2] < 1 || e[3] < 1) return true;
  if (!root) root = ax.x_->rootArea();
  if (root->w <= 0) return true;
  Rect r{double(e[0]), double(e[1]), double(e[2]), double(e[3])};
  return r.intersects(*root);
}

void AtspiAccessibility::Waves::addFirst(std::vector<Call>& calls, Item& it) {
  it.first = calls.size();
  calls.resize(calls.size() + kFirst);
  Call* c = &calls[it.first];
  // Toolkits that cannot answer GetAll are asked the properties one by one.
  bool oneByOne = !ax.answersGetAll(app);
  c[0].msg = oneByOne ? propGet(it.ref, kAccessible, "Name") : propGetAll(it.ref, kAccessible);
  if (const Glance* g = ax.freshGlance(it.ref); g && g->status == CallStatus::Ok) it.glance = *g;
  if (!it.glance) {
    c[1].msg = method(it.ref, kAccessible, "GetRole");
    c[2].msg = method(it.ref, kAccessible, "GetState");
    c[4].msg = method(it.ref, kComponent, "GetExtents");
    appendUint(c[4].msg, ATSPI_COORD_TYPE_SCREEN);
  }
  c[3].msg = method(it.ref, kAccessible, "GetInterfaces");
  // The child list goes along (asked even for leaves: an empty list costs
  // less than a round trip) where the object is known not to manage its
  // descendants: a glance told its states, or its parent's query of the
  // children that do left it out. Otherwise it waits for the states.
  // Browsers wait for the count as well: their long lists (a web table's
  // rows) cost a second per 10,000 entries asked whole.
  bool plain = it.glance ? !hasState(it.glance->states, ATSPI_STATE_MANAGES_DESCENDANTS)
                         : ax.knownPlain(it.ref) && !ax.isBrowser(app);
  if (plain && !ax.knownLong(it.ref)) it.childList = ax.askChildren(app, calls, it.ref);
  if (oneByOne) {
    it.props = static_cast<int>(calls.size());
    for (const char* prop : {"Description", "Parent", "ChildCount"}) {
      calls.push_back(Call{});
      calls.back().msg = propGet(it.ref, kAccessible, prop);
    }
  }
  if (speculate) {
    if (!ax.namesByLabels(app)) {
      it.relations = static_cast<int>(calls.size());
      calls.push_back(Call{});
      calls.back().msg = method(it.ref, kAccessible, "GetRelationSet");
    }
  }
  // A walk that reads every element's actions (a recording) has them asked
  // with the rest: the leaves of a level then need no second round trip.
  if (speculate || ax.actionsAlong_) addActions(calls, it);
}

void AtspiAccessibility::Waves::addActions(std::vector<Call>& calls, Item& it) {
  it.actions = static_cast<int>(calls.size());
  if (ax.listsActionsSafely(app)) {
    calls.push_back(Call{});
    calls.back().msg = method(it.ref, kAction, "GetActions");
    return;
  }
  it.actionCount = it.actions;
  calls.push_back(Call{});
  calls.back().msg = propGet(it.ref, kAction, "NActions");
  for (int i = 0; i < kNamesAsked; ++i) {
    calls.push_back(Call{});
    calls.back().msg = method(it.ref, kAction, "GetName");
    appendInt(calls.back().msg, i);
  }
}

std::vector<ActionInfo> AtspiAccessibility::Waves::readActionsOf(std::vector<Call>& calls, Item& it) {
  if (it.actionCount < 0) return readActions(calls[it.actions].reply).value_or(std::vector<ActionInfo>{});
  int count = static_cast<int>(std::clamp<int64_t>(readInt(calls[it.actionCount].reply).value_or(0), 0, 64));
  std::vector<ActionInfo> out;
  for (int i = 0; i < std::min(count, kNamesAsked); ++i)
    out.push_back(ActionInfo{readString(calls[it.actionCount + 1 + i].reply).value_or(""), "", ""});
  if (count > kNamesAsked) moreNames.push_back(MoreNames{it.ref, nullptr, count});
  return out;
}

void AtspiAccessibility::Waves::fetchMoreNames() {
  if (moreNames.empty()) return;
  std::vector<Call> calls;
  for (auto& m : moreNames)
    for (int i = kNamesAsked; i < m.count; ++i) {
      calls.push_back(Call{});
      calls.back().msg = method(m.ref, kAction, "GetName");
      appendInt(calls.back().msg, i);
    }
  ax.run(app, calls);
  size_t at = 0;
  for (auto& m : moreNames)
    for (int i = kNamesAsked; i < m.count; ++i, ++at)
      if (m.b) m.b->actions.push_back(ActionInfo{readString(calls[at].reply).value_or(""), "", ""});
  moreNames.clear();
}

void AtspiAccessibility::Waves::fetchActions(std::vector<Item>& items) {
  std::vector<Call> calls;
  for (auto& it : items) addActions(calls, it);
  ax.run(app, calls);
  for (auto& it : items) {
    size_t asked = moreNames.size();
    it.b->actions = readActionsOf(calls, it);
    it.b->actionsRead = true;
    if (moreNames.size() > asked) moreNames.back().b = it.b;
  }
  fetchMoreNames();
}

void AtspiAccessibility::Waves::readFirst(std::vector<Call>& calls, Item& it, double t) {
  Call* c = &calls[it.first];
  Bundle b;
  b.at = t;
  b.status = c[0].status == CallStatus::Ok && !it.glance ? c[1].status : c[0].status;
  if (b.status == CallStatus::Ok) {
    if (it.props >= 0) {
      b.props.name = readString(c[0].reply).value_or("");
      b.props.description = readString(calls[it.props].reply).value_or("");
      b.props.parent = readRef(calls[it.props + 1].reply).value_or(ObjRef{});
      b.props.childCount = static_cast<int32_t>(readInt(calls[it.props + 2].reply).value_or(0));
    } else {
      b.props = readAccessibleProps(c[0].reply).value_or(AccessibleProps{});
    }
    if (it.glance) {
      b.role = it.glance->role;
      b.states = it.glance->states;
      b.extents = it.glance->extents;
    } else {
      b.role = static_cast<uint32_t>(readInt(c[1].reply).value_or(ATSPI_ROLE_UNKNOWN));
      b.states = stateBits(readUints(c[2].reply).value_or(std::vector<uint32_t>{}));
      b.extents = readExtents(c[4].reply);
    }
    for (auto& s : readStrings(c[3].reply).value_or(std::vector<std::string>{}))
      b.interfaces.push_back(shortInterface(s));
    if (it.childList >= 0 && !managesDescendants(b)) b.children = ax.readChildren(app, calls, it.childList, t);
    b.parentRole = it.parentRole;
    if (b.parentRole == 0 && b.props.parent.path == kRootPath) b.parentRole = ATSPI_ROLE_APPLICATION;
    // Known from its count: a walk that runs out of time before it lists
    // the grid still tells the next request that the window is big.
    if (!managesDescendants(b)) ax.noteLongList(app, it.ref, b.props.childCount);
  }
  if (it.relations >= 0) {
    if (b.props.name.empty() && b.props.description.empty()) b.labelledBy = labelledBy(calls[it.relations].reply);
    it.relations = kAnswered;
  }
  size_t asked = moreNames.size();
  b.actionsRead = !hasInterface(b.facts(), "Action");
  if (it.actions >= 0) {
    if (!b.actionsRead) b.actions = readActionsOf(calls, it);
    b.actionsRead = true;
    it.actions = kAnswered;
  }
  b.ref = it.ref;
  b.run = runId;
  Bundle& slot = ax.bundles_[it.ref.bus + it.ref.path];
  slot = std::move(b);
  it.b = &slot;
  if (moreNames.size() > asked) moreNames.back().b = it.b;
}

void AtspiAccessibility::Waves::fetchChildren(std::vector<Item>& items) {
  // Asked once the states are known (unless a glance or the parent's query
  // told enough and the list came with the first wave): an object that manages its descendants
  // (a spreadsheet's table of a million cells) would build every one of them
  // to answer GetChildren, and is asked only for those on show. Going down,
  // the lists are needed before the next level, in a batch of their own;
  // otherwise they go with the second wave. Asked even for leaves: an empty
  // list costs less than a round trip later.
  if (!descending) return;
  std::vector<Call> calls;
  std::vector<Item*> asked;
  for (auto& it : items) {
    if (it.b->status != CallStatus::Ok || it.b->children) continue;
    if (managesDescendants(*it.b)) {
      it.b->children = ax.shownDescendants(app, it.ref);
      continue;
    }
    if (auto part = ax.shownSlice(app, it.ref, size_t(std::max(0, it.b->props.childCount)), nullptr)) {
      it.b->children = std::move(*part);
      continue;
    }
    // A browser's leaves (most of a page's objects) are known by their count.
    if (it.b->props.childCount == 0 && ax.isBrowser(app)) {
      it.b->children = std::vector<ObjRef>{};
      continue;
    }
    it.childList = ax.askChildren(app, calls, it.ref);
    asked.push_back(&it);
  }
  ax.run(app, calls);
  double t = ax.now();
  for (Item* it : asked) it->b->children = ax.readChildren(app, calls, it->childList, t);
}

void AtspiAccessibility::Waves::addSecond(std::vector<Call>& calls, Item& it) {
  Bundle* b = it.b;
  if (b->status != CallStatus::Ok) return;
  auto add = [&calls](DBusMessage* m) {
    calls.push_back(Call{});
    calls.back().msg = m;
    return static_cast<int>(calls.size() - 1);
  };
  const ObjRef& r = it.ref;
  Facts f = b->facts();
  bool menuish = b->role == ATSPI_ROLE_MENU || b->role == ATSPI_ROLE_MENU_ITEM ||
                 b->role == ATSPI_ROLE_CHECK_MENU_ITEM || b->role == ATSPI_ROLE_RADIO_MENU_ITEM ||
                 b->role == ATSPI_ROLE_TEAROFF_MENU_ITEM || b->role == ATSPI_ROLE_SEPARATOR;
  if (menuish && b->parentRole == 0 && !b->props.parent.empty())
    it.parentRoleCall = add(method(b->props.parent, kAccessible, "GetRole"));
  ValueSource vs = valueSource(f);
  if (vs == ValueSource::Text) {
    DBusMessage* m = method(r, kText, "GetText");
    appendInt(m, 0);
    appendInt(m, ax.wholeTextEnd(app));
    it.text = add(m);
  } else if (vs == ValueSource::Number) {
    it.number = add(propGet(r, kValue, "CurrentValue"));
  }
  if (b->props.name.empty() && b->props.description.empty() && it.relations != kAnswered && !ax.namesByLabels(app))
    it.relations = add(method(r, kAccessible, "GetRelationSet"));
  // Actions and attributes matter to few roles; what a walk does not need
  // is read when a command asks for it.
  if (!b->actionsRead && it.actions != kAnswered && (speculate || roleNeedsActions(b->role))) addActions(calls, it);
  if (!b->props.attributes && (speculate || mayShowPlaceholder(b->role)))
    it.attributes = add(method(r, kAccessible, "GetAttributes"));
  if (!descending && !b->children && !managesDescendants(*b) && !ax.knownLong(r))
    it.children = ax.askChildren(app, calls, r);
}

void AtspiAccessibility::Waves::readSecond(std::vector<Call>& calls, Item& it) {
  Bundle* b = it.b;
  if (it.parentRoleCall >= 0)
    b->parentRole = static_cast<uint32_t>(readInt(calls[it.parentRoleCall].reply).value_or(0));
  if (it.text >= 0) b->text = readString(calls[it.text].reply);
  if (it.number >= 0) b->number = readDouble(calls[it.number].reply);
  if (it.relations >= 0) b->labelledBy = labelledBy(calls[it.relations].reply);
  if (it.actions >= 0) {
    b->actions = readActionsOf(calls, it);
    b->actionsRead = true;
    if (!moreNames.empty() && moreNames.back().ref == it.ref) moreNames.back().b = b;
  }
  if (it.attributes >= 0) b->props.attributes = readStringMap(calls[it.attributes].reply);
  if (it.children >= 0) b->children = ax.readChildren(app, calls, it.children, ax.now());
}

void AtspiAccessibility::Waves::run(std::vector<Level> level, size_t budget, bool descend) {
  descending = descend;
  std::vector<Item> second;  // fetched by the last batch, their second wave still to go
  std::unordered_set<std::string> seen;
  runId = ++ax.fetchRuns_;
  // The lists of a level, for the slots of the objects in them.
  auto listsOf = [](const std::vector<Level>& lv) {
    auto out = std::make_shared<LevelLists>();
    for (auto& l : lv) out->push_back({l.list, l.parentRole});
    return out;
  };
  while (!level.empty() || !second.empty()) {
    std::vector<Item> first;
    std::vector<Level> next;
    std::shared_ptr<const LevelLists> cousins = remember ? listsOf(level) : nullptr;
    // Long lists are glanced at first, all of a level's at once, and what
    // lies off the screen is left out (one more round trip; the calls
    // answered need not be asked again). Shorter lists are fetched whole.
    std::vector<GlanceSpan> longLists;
    if (skipGlanced && budget > 0)
      for (auto& l : level)
        if (l.list->size() > l.from + kGlanceAbove) longLists.push_back({l.list.get(), l.from, l.parentRole});
    ax.glanceAll(app, longLists);
    double t = ax.now();
    // This level's objects: those not fetched yet go out now; those fetched
    // already lead on to their children all the same.
    for (size_t li = 0; li < level.size(); ++li)
      for (size_t i = level[li].from; i < level[li].list->size(); ++i) {
        const Level& l = level[li];
        const ObjRef& r = (*l.list)[i];
        std::string key = r.bus + r.path;
        if (remember) ax.siblings_[key] = SiblingSlot{l.list, i, l.parentRole, descend, cousins, li};
        if (!seen.insert(key).second) continue;
        auto it = ax.bundles_.find(key);
        if (it != ax.bundles_.end() && t - it->second.at < kBundleLife) {
          if (descend && worthEntering(it->second) && it->second.children && !it->second.children->empty())
            next.push_back({std::make_shared<std::vector<ObjRef>>(*it->second.children), 0, it->second.role});
        } else if (const Glance* g = skipGlanced ? ax.freshGlance(r) : nullptr; g && !worthEntering(*g)) {
          // Hidden or off the screen: a walk reads no more of it.
        } else if (budget > 0) {
          first.push_back(Item{r, l.parentRole});
          --budget;
        }
      }
    std::vector<Call> calls;
    for (auto& it : first) addFirst(calls, it);
    for (auto& it : second) addSecond(calls, it);
    ax.run(app, calls);
    ax.traffic_.objects += static_cast<long>(first.size());
    t = ax.now();
    for (auto& it : first) readFirst(calls, it, t);
    for (auto& it : second) readSecond(calls, it);
    fetchMoreNames();
    fetchChildren(first);
    if (descend)
      for (auto& it : first)
        if (it.b->status == CallStatus::Ok && worthEntering(*it.b) && it.b->children && !it.b->children->empty())
          next.push_back({std::make_shared<std::vector<ObjRef>>(*it.b->children), 0, it.b->role});
    second = std::move(first);
    level = std::move(next);
    if (budget == 0 && second.empty()) {
      // Out of budget: the lists below are left to later misses.
      if (remember) {
        cousins = listsOf(level);
        for (size_t li = 0; li < level.size(); ++li)
          for (size_t i = 0; i < level[li].list->size(); ++i)
            ax.siblings_[(*level[li].list)[i].bus + (*level[li].list)[i].path] =
                SiblingSlot{level[li].list, i, level[li].parentRole, descend, cousins, li};
      }
      break;
    }
  }
}

bool AtspiAccessibility::showing(const Bundle& b) {
  // Objects that are not showing (closed menus, hidden popovers, other
  // notebook pages) sit at INT_MIN; a walk does not go below them. The
  // showing state is not asked for: some toolkits never set it.
  return !b.extents || !hiddenExtents(*b.extents);
}

const AtspiAccessibility::Bundle& AtspiAccessibility::markUsed(const Bundle& b) {
  if (!b.used) ++traffic_.used;
  b.used = true;
  return b;
}

const AtspiAccessibility::Bundle* AtspiAccessibility::freshBundle(const ObjRef& r) const {
  auto it = bundles_.find(r.bus + r.path);
  return it != bundles_.end() && now() - it->second.at < kBundleLife ? &it->second : nullptr;
}

const AtspiAccessibility::Glance* AtspiAccessibility::freshGlance(const ObjRef& r) const {
  if (freshBundle(r)) return nullptr;
  auto it = glances_.find(r.bus + r.path);
  return it != glances_.end() && now() - it->second.at < kBundleLife ? &it->second : nullptr;
}

void AtspiAccessibility::glanceAhead(AppLink& app, const ObjRef& r) {
  auto s = siblings_.find(r.bus + r.path);
  if (s == siblings_.end() || !s->second.descend || s->second.list->size() <= kGlanceAbove) return;
  SiblingSlot slot = s->second;
  glanceAll(app, {{slot.list.get(), slot.index, slot.parentRole}});
}

void AtspiAccessibility::glanceAll(AppLink& app, const std::vector<GlanceSpan>& spans, size_t most) {
  // As many as one prefetch fetches unless told: a batch must be answered
  // within the application's time-out, and a walk may stop long before the end.
  constexpr size_t kCalls = 3;
  std::vector<ObjRef> todo;
  std::vector<uint32_t> parentRoles;
  for (auto& span : spans)
    for (size_t i = span.from; i < span.objs->size() && todo.size() < most; ++i)
      if (const ObjRef& r = (*span.objs)[i]; !freshBundle(r) && !freshGlance(r)) {
        todo.push_back(r);
        parentRoles.push_back(span.parentRole);
      }
  if (todo.empty()) return;
  std::vector<Call> calls(todo.size() * kCalls);
  for (size_t i = 0; i < todo.size(); ++i) {
    calls[i * kCalls].msg = method(todo[i], kAccessible, "GetRole");
    calls[i * kCalls + 1].msg = method(todo[i], kAccessible, "GetState");
    calls[i * kCalls + 2].msg = method(todo[i], kComponent, "GetExtents");
    appendUint(calls[i * kCalls + 2].msg, ATSPI_COORD_TYPE_SCREEN);
  }
  run(app, calls);
  double t = now();
  for (size_t i = 0; i < todo.size(); ++i) {
    const Call* c = &calls[i * kCalls];
    Glance g;
    g.at = t;
    g.status = c[0].status;
    g.parentRole = parentRoles[i];
    if (g.status == CallStatus::Ok) {
      g.role = static_cast<uint32_t>(readInt(c[0].reply).value_or(ATSPI_ROLE_UNKNOWN));
      g.states = stateBits(readUints(c[1].reply).value_or(std::vector<uint32_t>{}));
      g.extents = readExtents(c[2].reply);
    }
    glances_[todo[i].bus + todo[i].path] = std::move(g);
  }
}

namespace {
// A minute: the window is taken as big while an agent works in it.
constexpr double kLongListsLife = 60.0;
// Lists longer than this make a window big: GTK's Collection queries went
// through a grid of 1,000 widgets in 14 ms, through one of 5,000 in 0.5 s.
constexpr int32_t kBigList = 2048;
}  // namespace

void AtspiAccessibility::noteLongList(AppLink& app, const ObjRef& parent, int32_t count) {
  if (count > kBigList)
    longLists_[app.bus][parent.path] = now();
  else if (auto it = longLists_.find(app.bus); it != longLists_.end())
    it->second.erase(parent.path);
}

bool AtspiAccessibility::hasLongLists(AppLink& app) const {
  auto it = longLists_.find(app.bus);
  if (it == longLists_.end()) return false;
  for (auto& [path, at] : it->second)
    if (now() - at < kLongListsLife) return true;
  return false;
}

bool AtspiAccessibility::knownLong(const ObjRef& r) const {
  auto it = longLists_.find(r.bus);
  if (it == longLists_.end()) return false;
  auto p = it->second.find(r.path);
  return p != it->second.end() && now() - p->second < kLongListsLife;
}

void AtspiAccessibility::glanceWhole(AppLink& app, const std::vector<ObjRef>& list, uint32_t parentRole) {
  // A GTK grid answers 768 calls in about 10 ms: a list of 5,000 widgets is
  // glanced at in five round trips, where a prefetch's worth at a time
  // fetched most of them whole while the walk looked for the hidden ones.
  constexpr size_t kGlancedPerBatch = 1024;
  if (list.size() <= kGlanceAbove) return;
  for (size_t from = 0; from < list.size() && !app.stalled; from += kGlancedPerBatch)
    glanceAll(app, {{&list, from, parentRole}}, kGlancedPerBatch);
}

bool AtspiAccessibility::childrenAt(AppLink& app, const ObjRef& parent, const std::vector<size_t>& indexes,
                                    std::map<size_t, ObjRef>& refs) {
  std::vector<size_t> todo;
  for (size_t i : indexes)
    if (!refs.count(i)) todo.push_back(i);
  std::vector<Call> calls(todo.size());
  for (size_t k = 0; k < todo.size(); ++k) {
    calls[k].msg = method(parent, kAccessible, "GetChildAtIndex");
    appendInt(calls[k].msg, static_cast<int32_t>(todo[k]));
  }
  run(app, calls);
  for (size_t k = 0; k < todo.size(); ++k) {
    auto ref = readRef(calls[k].reply);
    if (calls[k].status != CallStatus::Ok || !ref || ref->empty()) return false;
    refs[todo[k]] = *ref;
  }
  return true;
}

bool AtspiAccessibility::placesOf(AppLink& app, const std::vector<size_t>& indexes, std::map<size_t, ObjRef>& refs,
                                  std::map<size_t, Rect>& placed) {
  std::vector<Call> calls(indexes.size());
  for (size_t k = 0; k < indexes.size(); ++k) {
    calls[k].msg = method(refs[indexes[k]], kComponent, "GetExtents");
    appendUint(calls[k].msg, ATSPI_COORD_TYPE_SCREEN);
  }
  run(app, calls);
  for (size_t k = 0; k < indexes.size(); ++k) {
    auto e = readExtents(calls[k].reply);
    if (calls[k].status != CallStatus::Ok || !e || hiddenExtents(*e) || unknownExtents(*e)) return false;
    placed[indexes[k]] = Rect{double((*e)[0]), double((*e)[1]), double((*e)[2]), double((*e)[3])};
  }
  return true;
}

std::optional<std::vector<ObjRef>> AtspiAccessibility::shownSlice(AppLink& app, const ObjRef& parent, size_t count,
                                                                  const std::vector<ObjRef>* known) {
  if (count <= kCutAbove || (known && known->size() != count) || windowRelative(app)) return std::nullopt;
  Rect screen = x_->rootArea();
  if (screen.w <= 0 || screen.h <= 0) return std::nullopt;
  std::map<size_t, ObjRef> refs;
  if (known)
    for (size_t i = 0; i < count; ++i) refs.emplace_hint(refs.end(), i, (*known)[i]);
  std::map<size_t, Rect> placed;
  EntryRange range{0, count};
  for (int look = 0; look < kLooks && range.to - range.from > kPlacesPerLook * 4; ++look) {
    // Spread over what may show and the entry on either side of it.
    std::vector<size_t> todo;
    for (size_t i : spreadIndexes(range.from == 0 ? 0 : range.from - 1, std::min(range.to, count - 1), kPlacesPerLook))
      if (!placed.count(i)) todo.push_back(i);
    if (todo.empty()) break;
    if (!childrenAt(app, parent, todo, refs) || !placesOf(app, todo, refs, placed)) return std::nullopt;
    std::vector<PlacedEntry> entries;
    for (auto& [i, place] : placed) entries.push_back({i, place});
    auto shown = shownEntries(entries, count, screen);
    if (!shown) return std::nullopt;
    range = *shown;
  }
  // Most of the list on show (a page of small buttons in a big window): it
  // is asked whole, which costs less than by index and leaves out none.
  if (2 * (range.to - range.from) >= count) return std::nullopt;
  range.to = std::min(range.to, range.from + kShownEntries);
  std::vector<size_t> indexes;
  for (size_t i = range.from; i < range.to; ++i) indexes.push_back(i);
  if (!childrenAt(app, parent, indexes, refs)) return std::nullopt;
  if (range.from > 0 || range.to < count) cutLists_[parent.bus + parent.path] = now();
  std::vector<ObjRef> out;
  for (size_t i : indexes) out.push_back(refs[i]);
  return out;
}

std::vector<ObjRef> AtspiAccessibility::sliced(AppLink& app, const ObjRef& parent, std::vector<ObjRef> list) {
  if (auto part = shownSlice(app, parent, list.size(), &list)) return std::move(*part);
  return list;
}

bool AtspiAccessibility::cutShort(const ObjRef& r) const {
  auto it = cutLists_.find(r.bus + r.path);
  return it != cutLists_.end() && now() - it->second < kBundleLife;
}

void AtspiAccessibility::fetch(AppLink& app, const std::vector<ObjRef>& objs, uint32_t parentRole) {
  if (objs.empty()) return;
  Waves w{*this, app, false, true, false, false, {}, {}};
  w.run({{std::make_shared<std::vector<ObjRef>>(objs), 0, parentRole}}, objs.size(), false);
}
const AtspiAccessibility::Bundle& AtspiAccessibility::bundle(AppLink& app, const ObjRef& r) {
  std::string key = r.bus + r.path;
  auto it = bundles_.find(key);
  if (it != bundles_.end() && now() - it->second.at < kBundleLife) return markUsed(it->second);
  // A miss inside a known sibling list fetches the next siblings with it.
  if (auto s = siblings_.find(key); s != siblings_.end()) {
    SiblingSlot slot = s->second;
    prefetchOn(app, slot);
    it = bundles_.find(key);
    if (it != bundles_.end()) return markUsed(it->second);
  }
  fetch(app, {r}, 0);
  return markUsed(bundles_[key]);
}

const AtspiAccessibility::Bundle& AtspiAccessibility::withActions(AppLink& app, const ObjRef& r) {
  const Bundle& b = bundle(app, r);
  if (b.actionsRead || b.status != CallStatus::Ok) return b;
  // The object first, then the fetched siblings after it, then the rest of
  // what the same prefetch fetched, as far as they lack theirs: a recording
  // that reads one element's actions reads those of what follows it next.
  std::vector<ObjRef> refs{r};
  if (auto s = siblings_.find(r.bus + r.path); s != siblings_.end())
    for (size_t i = s->second.index + 1; i < s->second.list->size() && refs.size() < kPrefetchChunk; ++i)
      refs.push_back((*s->second.list)[i]);
  std::unordered_set<std::string> asked;
  std::vector<Waves::Item> items;
  double t = now();
  auto lacking = [&](const Bundle& x) {
    return !x.actionsRead && x.status == CallStatus::Ok && t - x.at < kBundleLife;
  };
  for (auto& ref : refs) {
    auto it = bundles_.find(ref.bus + ref.path);
    if (it == bundles_.end() || !lacking(it->second) || !asked.insert(it->first).second) continue;
    items.push_back(Waves::Item{ref, 0, &it->second});
  }
  uint64_t run = b.run;
  for (auto& [key, x] : bundles_) {
    if (items.size() >= kPrefetchChunk) break;
    if (x.run == run && lacking(x) && asked.insert(key).second) items.push_back(Waves::Item{x.ref, 0, &x});
  }
  Waves w{*this, app, false, false, false, false, {}, {}};
  w.fetchActions(items);
  return bundles_[r.bus + r.path];
}

std::pair<CallStatus, std::vector<ObjRef>> AtspiAccessibility::childRefs(AppLink& app, const ObjRef& r) {
  // Served once: a second read of the same list asks the application again.
  auto fetched = [&]() -> std::optional<std::vector<ObjRef>> {
    auto it = bundles_.find(r.bus + r.path);
    if (it == bundles_.end() || !it->second.children || now() - it->second.at >= kBundleLife) return std::nullopt;
    std::vector<ObjRef> kids = std::move(*it->second.children);
    it->second.children.reset();
    return kids;
  };
  if (auto kids = fetched()) return {CallStatus::Ok, sliced(app, r, std::move(*kids))};
  if (r.path != kRootPath) {
    // Its states first: one that manages its descendants is never asked for
    // all, nor is a long list whose part on show can be told by index.
    const Bundle& b = bundle(app, r);
    bool managing = managesDescendants(b);
    size_t count = static_cast<size_t>(std::max(0, b.props.childCount));
    if (auto kids = fetched()) return {CallStatus::Ok, sliced(app, r, std::move(*kids))};
    if (managing) return {CallStatus::Ok, shownDescendants(app, r)};
    if (auto part = shownSlice(app, r, count, nullptr)) return {CallStatus::Ok, std::move(*part)};
  }
  std::vector<Call> calls;
  askChildren(app, calls, r);
  run(app, calls);
  CallStatus st = calls[0].status;
  std::optional<std::vector<ObjRef>> refs = readChildren(app, calls, 0, now());
  if (st == CallStatus::NoMethod) {
    // Toolkits without GetChildren: the count, then every child by index.
    const Bundle& b = bundle(app, r);
    if (b.status != CallStatus::Ok) return {b.status, {}};
    std::vector<Call> calls(static_cast<size_t>(std::max(0, b.props.childCount)));
    for (size_t i = 0; i < calls.size(); ++i) {
      calls[i].msg = method(r, kAccessible, "GetChildAtIndex");
      appendInt(calls[i].msg, static_cast<int32_t>(i));
    }
    run(app, calls);
    std::vector<ObjRef> out;
    st = CallStatus::Ok;
    for (auto& call : calls) {
      if (call.status != CallStatus::Ok) st = call.status;
      if (auto ref = readRef(call.reply); ref && !ref->empty()) out.push_back(*ref);
    }
    return {st, out};
  }
  if (st != CallStatus::Ok) return {st, {}};
  return {CallStatus::Ok, refs.value_or(std::vector<ObjRef>{})};
}

int AtspiAccessibility::askChildren(AppLink& app, std::vector<Call>& calls, const ObjRef& r) {
  int at = static_cast<int>(calls.size());
  calls.push_back(Call{});
  calls.back().msg = method(r, kAccessible, "GetChildren");
  // Which of the children manage their descendants, asked along where the
  // toolkit answers Collection queries: the others' child lists may then go
  // out with their first wave, one round trip per level. Not traversing, the
  // query looks at the children alone, as GetChildren does. Its place is
  // kept either way, so that the calls after it keep theirs.
  // Not needed where asking any child list builds nothing (browsers), nor
  // for a list known to be long: a walk glances at its children, which tells
  // their states, and the query would look at every one (a grid of 5,000
  // widgets kept GTK busy for half a second).
  calls.push_back(Call{});
  const Bundle* known = freshBundle(r);
  bool longList = (known && known->props.childCount > static_cast<int32_t>(kGlanceAbove)) || knownLong(r);
  if (!noCollection_.count(app.bus) && !listsChildrenCheaply(app) && !longList)
    calls.back().msg = matchesMessage(r, kManaging, {}, 0, false);
  return at;
}

std::optional<std::vector<ObjRef>> AtspiAccessibility::readChildren(AppLink& app, std::vector<Call>& calls, int at,
                                                                    double t) {
  const Call& list = calls[at];
  if (list.status != CallStatus::Ok) return std::nullopt;
  std::vector<ObjRef> kids;
  for (auto& ref : readRefs(list.reply).value_or(std::vector<ObjRef>{}))
    if (!ref.empty()) kids.push_back(ref);
  // The query went along unless the toolkit was known to lack it then (and
  // what it lacks is only ever learnt, never forgotten).
  if (noCollection_.count(app.bus)) return kids;
  const Call& query = calls[at + 1];
  if (query.status == CallStatus::NoMethod || (query.status == CallStatus::Failed && query.reply)) {
    noCollection_.insert(app.bus);
    return kids;
  }
  std::optional<std::vector<ObjRef>> managing = readRefs(query.reply);
  if (query.status != CallStatus::Ok || !managing) return kids;
  for (auto& k : kids)
    if (std::find(managing->begin(), managing->end(), k) == managing->end()) plain_[k.bus + k.path] = t;
  return kids;
}

bool AtspiAccessibility::knownPlain(const ObjRef& r) const {
  auto it = plain_.find(r.bus + r.path);
  return it != plain_.end() && now() - it->second < kBundleLife;
}

void AtspiAccessibility::prefetch(AppLink& app, const std::shared_ptr<std::vector<ObjRef>>& list, size_t from,
                                  uint32_t parentRole, bool descend, bool skipGlanced) {
  // Breadth first from these siblings down, as far as the budget goes: a
  // walk in pre-order then finds most of what it reads already fetched.
  // Nothing to fetch from an empty list (a leaf's children): the budget,
  // which counts what was read, is not worked out for it.
  if (from >= list->size()) return;
  Waves w{*this, app, true, !descend, skipGlanced, descend, {}, {}};
  w.run({{list, from, parentRole}}, descend ? descendBudget() : kPrefetchChunk, descend);
}

void AtspiAccessibility::prefetchGiven(AppLink& app, const std::shared_ptr<std::vector<ObjRef>>& list,
                                       uint32_t parentRole) {
  if (!list->empty() && !freshBundle(list->front()))
    if (auto s = siblings_.find(list->front().bus + list->front().path); s != siblings_.end() && s->second.cousins &&
                                                                         s->second.index == 0 && s->second.descend &&
                                                                         *s->second.list == *list)
      return prefetchOn(app, SiblingSlot(s->second), true);
  prefetch(app, list, 0, parentRole, true, true);
}

void AtspiAccessibility::prefetchOn(AppLink& app, const SiblingSlot& slot, bool skipGlanced) {
  std::vector<Waves::Level> levels{{slot.list, slot.index, slot.parentRole}};
  if (slot.cousins)
    for (size_t c = slot.cousin + 1; c < slot.cousins->size(); ++c)
      levels.push_back({(*slot.cousins)[c].first, 0, (*slot.cousins)[c].second});
  Waves w{*this, app, true, !slot.descend, skipGlanced, slot.descend, {}, {}};
  w.run(std::move(levels), slot.descend ? descendBudget() : kPrefetchChunk, slot.descend);
}

size_t AtspiAccessibility::descendBudget() const {
  // As many objects as the request has read so far: a walk that reads
  // everything it is given gets larger prefetches as it goes, while
  // following one path down (a reference found again) reads a few siblings
  // per level and is not given whole subtrees it never enters.
  // A walk that will stop at its node budget gets no more than it can
  // still list, less what is fetched and not read yet (a page of 1,500
  // links had 550 of its 2,250 objects fetched and never read).
  size_t read = 0, unread = 0;
  for (auto& [key, b] : bundles_)
    if (b.used)
      ++read;
    else if (now() - b.at < kBundleLife)
      ++unread;
  size_t budget = std::clamp(read, kDescendChunk, kPrefetchChunk);
  if (readsLeft_) budget = std::min(budget, std::max(*readsLeft_ > unread ? *readsLeft_ - unread : 0, kDescendChunk));
  return budget;
}

std::vector<ObjRef> AtspiAccessibility::collect(AppLink& app, const ObjRef& scope, uint64_t states,
                                                std::vector<uint32_t> roles, int count) {
  Call c = callOnce(app, matchesMessage(scope, states, roles, count, true));
  auto refs = readRefs(c.reply);
  // Toolkits without the Collection interface (Qt): searched down instead.
  if (c.status != CallStatus::Ok && c.status != CallStatus::TimedOut && !app.stalled)
    return searchDown(app, scope, states, roles, count);
  std::vector<ObjRef> out;
  for (auto& r : refs.value_or(std::vector<ObjRef>{}))
    if (!r.empty()) out.push_back(r);
  return out;
}

}  // namespace db::atspi
