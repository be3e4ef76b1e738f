// Fetching objects from applications: one object's attributes in two
// pipelined waves, sibling lists prefetched breadth first so that a walk in
// pre-order finds most of what it reads already fetched, and Collection
// queries.
#include "platform/linux/atspi_accessibility.h"

#include <atspi/atspi-constants.h>

#include <algorithm>

namespace db::atspi {

namespace {

// How long one fetch of an object may serve later reads. Every request of
// the bridge starts by making an application element, which drops all
// fetched data, so this only bounds a single long walk.
constexpr double kBundleLife = 2.0;
// How many siblings one prefetch asks for at once.
constexpr size_t kPrefetchChunk = 96;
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

// ---- fetching ----

void AtspiAccessibility::fetch(AppLink& app, const std::vector<ObjRef>& objs, const std::vector<uint32_t>& parentRoles) {
  if (objs.empty()) return;
  traffic_.objects += static_cast<long>(objs.size());
  // First wave: what every read needs.
  constexpr int kA = 5;
  std::vector<Call> a(objs.size() * kA);
  for (size_t i = 0; i < objs.size(); ++i) {
    const ObjRef& r = objs[i];
    a[i * kA + 0].msg = propGetAll(r, kAccessible);
    a[i * kA + 1].msg = method(r, kAccessible, "GetRole");
    a[i * kA + 2].msg = method(r, kAccessible, "GetState");
    a[i * kA + 3].msg = method(r, kAccessible, "GetInterfaces");
    DBusMessage* ext = method(r, kComponent, "GetExtents");
    argUint(ext, ATSPI_COORD_TYPE_SCREEN);
    a[i * kA + 4].msg = ext;
  }
  run(app, a);
  double t = now();
  std::vector<Bundle*> fetched(objs.size(), nullptr);
  for (size_t i = 0; i < objs.size(); ++i) {
    Bundle b;
    b.at = t;
    Call* c = &a[i * kA];
    b.status = c[0].status == CallStatus::Ok ? c[1].status : c[0].status;
    if (b.status == CallStatus::Ok) {
      b.props = readAccessibleProps(c[0].reply).value_or(AccessibleProps{});
      b.role = static_cast<uint32_t>(readInt(c[1].reply).value_or(ATSPI_ROLE_UNKNOWN));
      b.states = stateBits(readUints(c[2].reply).value_or(std::vector<uint32_t>{}));
      for (auto& s : readStrings(c[3].reply).value_or(std::vector<std::string>{}))
        b.interfaces.push_back(shortInterface(s));
      b.extents = readExtents(c[4].reply);
      if (i < parentRoles.size()) b.parentRole = parentRoles[i];
      if (b.parentRole == 0 && b.props.parent.path == kRootPath) b.parentRole = ATSPI_ROLE_APPLICATION;
    }
    Bundle& slot = bundles_[objs[i].bus + objs[i].path];
    slot = std::move(b);
    fetched[i] = &slot;
  }
  freeReplies(a);
  // Second wave: what depends on the role and interfaces.
  struct Want {
    Bundle* b;
    int parentRole = -1, text = -1, number = -1, relations = -1, actions = -1, attributes = -1, children = -1;
  };
  std::vector<Want> wants;
  std::vector<Call> w;
  auto add = [&w](DBusMessage* m) {
    w.push_back(Call{});
    w.back().msg = m;
    return static_cast<int>(w.size() - 1);
  };
  for (size_t i = 0; i < objs.size(); ++i) {
    Bundle* b = fetched[i];
    if (b->status != CallStatus::Ok) continue;
    const ObjRef& r = objs[i];
    Want want{b};
    Facts f = b->facts();
    bool menuish = b->role == ATSPI_ROLE_MENU || b->role == ATSPI_ROLE_MENU_ITEM ||
                   b->role == ATSPI_ROLE_CHECK_MENU_ITEM || b->role == ATSPI_ROLE_RADIO_MENU_ITEM ||
                   b->role == ATSPI_ROLE_TEAROFF_MENU_ITEM || b->role == ATSPI_ROLE_SEPARATOR;
    if (menuish && b->parentRole == 0 && !b->props.parent.empty())
      want.parentRole = add(method(b->props.parent, kAccessible, "GetRole"));
    ValueSource vs = valueSource(f);
    if (vs == ValueSource::Text) {
      DBusMessage* m = method(r, kText, "GetText");
      argInt(m, 0);
      argInt(m, -1);
      want.text = add(m);
    } else if (vs == ValueSource::Number) {
      want.number = add(propGet(r, kValue, "CurrentValue"));
    }
    if (b->props.name.empty() && b->props.description.empty())
      want.relations = add(method(r, kAccessible, "GetRelationSet"));
    if (hasInterface(f, "Action")) want.actions = add(method(r, kAction, "GetActions"));
    if (!b->props.attributes) want.attributes = add(method(r, kAccessible, "GetAttributes"));
    if (b->props.childCount > 0 && b->extents && !hiddenExtents(*b->extents))
      want.children = add(method(r, kAccessible, "GetChildren"));
    wants.push_back(want);
  }
  run(app, w);
  for (auto& want : wants) {
    Bundle* b = want.b;
    if (want.parentRole >= 0) b->parentRole = static_cast<uint32_t>(readInt(w[want.parentRole].reply).value_or(0));
    if (want.text >= 0) b->text = readString(w[want.text].reply);
    if (want.number >= 0) b->number = readDouble(w[want.number].reply);
    if (want.relations >= 0)
      for (auto& [type, targets] : readRelations(w[want.relations].reply).value_or(
               std::vector<std::pair<uint32_t, std::vector<ObjRef>>>{}))
        if (type == ATSPI_RELATION_LABELLED_BY && !targets.empty() && !b->labelledBy) b->labelledBy = targets[0];
    if (want.actions >= 0) b->actions = readActions(w[want.actions].reply).value_or(std::vector<ActionInfo>{});
    if (want.attributes >= 0) b->props.attributes = readStringMap(w[want.attributes].reply);
    if (want.children >= 0 && w[want.children].status == CallStatus::Ok) {
      b->children.emplace();
      for (auto& ref : readRefs(w[want.children].reply).value_or(std::vector<ObjRef>{}))
        if (!ref.empty()) b->children->push_back(ref);
    }
  }
  freeReplies(w);
}

const AtspiAccessibility::Bundle& AtspiAccessibility::bundle(AppLink& app, const ObjRef& r) {
  std::string key = r.bus + r.path;
  auto it = bundles_.find(key);
  if (it != bundles_.end() && now() - it->second.at < kBundleLife) return it->second;
  // A miss inside a known sibling list fetches the next siblings with it.
  if (auto s = siblings_.find(key); s != siblings_.end()) {
    SiblingSlot slot = s->second;
    prefetch(app, slot.list, slot.index, slot.parentRole);
    it = bundles_.find(key);
    if (it != bundles_.end()) return it->second;
  }
  fetch(app, {r}, {});
  return bundles_[key];
}

std::pair<CallStatus, std::vector<ObjRef>> AtspiAccessibility::childRefs(AppLink& app, const ObjRef& r) {
  if (auto it = bundles_.find(r.bus + r.path); it != bundles_.end() && it->second.children &&
                                               now() - it->second.at < kBundleLife) {
    // Served once: a second read of the same list asks the application again.
    std::vector<ObjRef> kids = std::move(*it->second.children);
    it->second.children.reset();
    return {CallStatus::Ok, kids};
  }
  Call c = bus_.call1(app, method(r, kAccessible, "GetChildren"));
  traffic_.messages += 1;
  traffic_.roundTrips += 1;
  CallStatus st = c.status;
  std::optional<std::vector<ObjRef>> refs = readRefs(c.reply);
  if (c.reply) dbus_message_unref(c.reply);
  if (st == CallStatus::NoMethod) {
    // Toolkits without GetChildren: the count, then every child by index.
    const Bundle& b = bundle(app, r);
    if (b.status != CallStatus::Ok) return {b.status, {}};
    std::vector<Call> calls(static_cast<size_t>(std::max(0, b.props.childCount)));
    for (size_t i = 0; i < calls.size(); ++i) {
      calls[i].msg = method(r, kAccessible, "GetChildAtIndex");
      argInt(calls[i].msg, static_cast<int32_t>(i));
    }
    run(app, calls);
    std::vector<ObjRef> out;
    st = CallStatus::Ok;
    for (auto& call : calls) {
      if (call.status != CallStatus::Ok) st = call.status;
      if (auto ref = readRef(call.reply); ref && !ref->empty()) out.push_back(*ref);
    }
    freeReplies(calls);
    return {st, out};
  }
  if (st != CallStatus::Ok) return {st, {}};
  std::vector<ObjRef> out;
  for (auto& ref : refs.value_or(std::vector<ObjRef>{}))
    if (!ref.empty()) out.push_back(ref);
  return {CallStatus::Ok, out};
}

void AtspiAccessibility::prefetch(AppLink& app, const std::shared_ptr<std::vector<ObjRef>>& list, size_t from,
                                  uint32_t parentRole) {
  // Breadth first from these siblings down, as far as the chunk goes: a walk
  // in pre-order then finds most of what it reads already fetched.
  struct Level {
    std::shared_ptr<std::vector<ObjRef>> list;
    size_t from;
    uint32_t parentRole;
  };
  std::vector<Level> level = {{list, from, parentRole}};
  size_t budget = kPrefetchChunk;
  double t = now();
  while (!level.empty() && budget > 0) {
    std::vector<ObjRef> want;
    std::vector<uint32_t> roles;
    for (auto& l : level)
      for (size_t i = l.from; i < l.list->size() && want.size() < budget; ++i) {
        const ObjRef& r = (*l.list)[i];
        std::string key = r.bus + r.path;
        siblings_[key] = SiblingSlot{l.list, i, l.parentRole};
        auto it = bundles_.find(key);
        if (it == bundles_.end() || t - it->second.at >= kBundleLife) {
          want.push_back(r);
          roles.push_back(l.parentRole);
        }
      }
    if (want.empty()) break;
    fetch(app, want, roles);
    budget -= std::min(budget, want.size());
    std::vector<Level> next;
    for (auto& r : want) {
      auto it = bundles_.find(r.bus + r.path);
      if (it == bundles_.end() || !it->second.children || it->second.children->empty()) continue;
      next.push_back({std::make_shared<std::vector<ObjRef>>(*it->second.children), 0, it->second.role});
    }
    level = std::move(next);
  }
}

std::vector<ObjRef> AtspiAccessibility::collect(AppLink& app, const ObjRef& scope, uint64_t states,
                                                std::vector<uint32_t> roles, int count) {
  DBusMessage* m = method(scope, kCollection, "GetMatches");
  appendRule(m, states, roles);
  uint32_t sortBy = ATSPI_Collection_SORT_ORDER_CANONICAL;
  int32_t n = count;
  dbus_bool_t traverse = TRUE;
  dbus_message_append_args(m, DBUS_TYPE_UINT32, &sortBy, DBUS_TYPE_INT32, &n, DBUS_TYPE_BOOLEAN, &traverse,
                           DBUS_TYPE_INVALID);
  Call c = bus_.call1(app, m);
  traffic_.messages += 1;
  traffic_.roundTrips += 1;
  auto refs = readRefs(c.reply);
  if (c.reply) dbus_message_unref(c.reply);
  std::vector<ObjRef> out;
  for (auto& r : refs.value_or(std::vector<ObjRef>{}))
    if (!r.empty()) out.push_back(r);
  return out;
}

}  // namespace db::atspi
