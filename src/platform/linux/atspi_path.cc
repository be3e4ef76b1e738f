// Following a path of child indexes down, as a reference found again does:
// one batch per level glances at the children up to the one the path names
// (to tell which are hidden, as "AXChildren" leaves them out) and asks that
// child's own list along, so a path that still holds costs one round trip
// per level (one per 1,024 siblings deep in a long list).
#include "platform/linux/atspi_accessibility.h"

#include <atspi/atspi-constants.h>

#include <algorithm>

namespace db::atspi {

namespace {

// Siblings glanced at per batch: a batch must be answered within the
// application's time-out (a GTK grid answers 768 calls in about 10 ms).
constexpr size_t kGlancedPerBatch = 1024;

}  // namespace

Element AtspiAccessibility::descendantAt(const Element& e, const std::vector<int64_t>& indexes) {
  const Handle* h = handleOf(e);
  AppLink* app = h && h->kind == Kind::Node ? linkOf(*h) : nullptr;
  if (!app || indexes.empty()) return Accessibility::descendantAt(e, indexes);
  ObjRef cur{h->bus, h->path};
  const Bundle& start = bundle(*app, cur);
  if (start.status != CallStatus::Ok) return {};
  uint32_t role = start.role, parentRole = start.parentRole;
  auto [st, kids] = childRefs(*app, cur);
  if (st != CallStatus::Ok) return {};
  for (size_t level = 0; level < indexes.size(); ++level) {
    std::vector<int64_t> rest(indexes.begin() + static_cast<std::ptrdiff_t>(level), indexes.end());
    int64_t want = indexes[level];
    // Submenu items list their menu: read the general way.
    if (want < 0 || isSubmenuItem(role, parentRole)) return Accessibility::descendantAt(nodeElement(cur, h->pid), rest);
    size_t at = static_cast<size_t>(want);
    if (at >= kids.size()) return {};  // hidden children only shorten the list
    std::optional<Step> step = stepDown(*app, kids, at, role, level + 1 < indexes.size());
    if (!step) return Accessibility::descendantAt(nodeElement(cur, h->pid), rest);
    if (step->index >= kids.size()) return {};
    cur = kids[step->index];
    parentRole = role;
    role = step->role;
    if (level + 1 == indexes.size()) return nodeElement(cur, h->pid);
    if (step->children) {
      // A long list laid out in order gives its part on show, as it does to a walk.
      kids = sliced(*app, cur, std::move(*step->children));
      continue;
    }
    auto [cst, ckids] = childRefs(*app, cur);
    if (cst != CallStatus::Ok) return {};
    kids = std::move(ckids);
  }
  return nodeElement(cur, h->pid);
}

std::optional<AtspiAccessibility::Step> AtspiAccessibility::stepDown(AppLink& app, const std::vector<ObjRef>& kids,
                                                                     size_t at, uint32_t parentRole, bool listToo) {
  constexpr size_t kCalls = 3;
  Step step;
  size_t shown = 0;  // children before the one looked at that are listed
  // The first batch guesses that none before it is hidden, and asks its list
  // along; any hidden one moves the search on, a batch at a time.
  for (size_t from = 0, to = at + 1; from < kids.size(); from = to, to = std::min(kids.size(), to + kGlancedPerBatch)) {
    std::vector<Call> calls((to - from) * kCalls);
    for (size_t i = from; i < to; ++i) {
      Call* c = &calls[(i - from) * kCalls];
      c[0].msg = method(kids[i], kAccessible, "GetRole");
      c[1].msg = method(kids[i], kAccessible, "GetState");
      c[2].msg = method(kids[i], kComponent, "GetExtents");
      appendUint(c[2].msg, ATSPI_COORD_TYPE_SCREEN);
    }
    // The list goes along, unless the child ends the path, where asking it
    // cannot make the application build descendants: its parent's query
    // found it plain. Browsers wait for the count, as a walk does: a web
    // table's rows cost them a second per 10,000 asked whole.
    bool guess = from == 0 && listToo && knownPlain(kids[at]) && !isBrowser(app);
    int list = guess ? askChildren(app, calls, kids[at]) : -1;
    run(app, calls);
    double t = now();
    for (size_t i = from; i < to; ++i) {
      const Call* c = &calls[(i - from) * kCalls];
      Glance g;
      g.at = t;
      g.status = c[0].status;
      g.parentRole = parentRole;
      if (g.status == CallStatus::Ok) {
        g.role = static_cast<uint32_t>(readInt(c[0].reply).value_or(ATSPI_ROLE_UNKNOWN));
        g.states = stateBits(readUints(c[1].reply).value_or(std::vector<uint32_t>{}));
        g.extents = readExtents(c[2].reply);
      }
      // A label inside a control may repeat its name, which a glance cannot
      // tell; a sibling that does not answer is listed, but the path is then
      // not sure.
      if (g.status != CallStatus::Ok || (g.role == ATSPI_ROLE_LABEL && labelMayRepeat(parentRole))) return std::nullopt;
      bool hidden = !windowRelative(app) && hiddenFromParent(g.facts(), g.extents && placedNowhere(*g.extents));
      bool found = !hidden && shown == at;
      if (found) {
        step.index = i;
        step.role = g.role;
        // One that manages its descendants is read only for those on show.
        if (list >= 0 && i == at && !hasState(g.states, ATSPI_STATE_MANAGES_DESCENDANTS))
          step.children = readChildren(app, calls, list, t);
      }
      if (!hidden) ++shown;
      if (!freshBundle(kids[i])) glances_[kids[i].bus + kids[i].path] = std::move(g);
      if (found) return step;
    }
  }
  return step;  // fewer listed children than the index: out of range
}

}  // namespace db::atspi
