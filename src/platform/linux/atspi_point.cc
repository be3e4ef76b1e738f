// The child under a point where the toolkit's own hit test finds none.
#include "platform/linux/atspi_accessibility.h"

namespace db::atspi {

namespace {

// How deep the search goes below objects that have no place of their own.
constexpr int kUnplacedLevels = 2;

}  // namespace

std::optional<ObjRef> AtspiAccessibility::childAtPoint(AppLink& app, const ObjRef& parent, Point p, int levels) {
  auto [st, kids] = childRefs(app, parent);
  if (st != CallStatus::Ok || kids.empty()) return std::nullopt;
  prefetch(app, std::make_shared<std::vector<ObjRef>>(kids), 0, bundle(app, parent).role);
  for (auto& k : kids) {
    const Bundle& b = bundle(app, k);
    if (b.status != CallStatus::Ok || !b.extents) continue;
    if (unknownExtents(*b.extents)) {
      // No place of its own (GTK 3's tab of a notebook whose tabs are not
      // shown): what it holds may still be under the point.
      if (levels > 0)
        if (auto inner = childAtPoint(app, k, p, levels - 1)) return inner;
      continue;
    }
    auto rect = screenRect(app, k);
    if (rect && !hiddenExtents(*b.extents) && rect->contains(p)) return k;
  }
  return std::nullopt;
}

std::optional<ObjRef> AtspiAccessibility::unplacedChildAt(AppLink& app, const ObjRef& parent, Point p) {
  return childAtPoint(app, parent, p, kUnplacedLevels);
}

}  // namespace db::atspi
