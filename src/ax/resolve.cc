#include "ax/resolve.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "ax/element_record.h"
#include "ax/open_menus.h"
#include "ax/readers.h"
#include "ax/root_window.h"
#include "core/failure.h"
#include "core/text.h"

namespace db {

namespace {

const char* kMenuClosed = "That menu has closed. Open it again and look.";
const char* kNoName = "STALE_TARGET: that element moved and has no name to find it by. Look again.";
const char* kGone = "STALE_TARGET: that element isn't there any more. Look again.";

// Where the path starts, and the index of its first child step.
struct PathStart {
  Element element;
  // 0 when starting from the window; 2 for a menu, whose path spends its first two numbers on the
  // marker and the menu's place.
  size_t next = 0;
};

PathStart pathStart(Bridge& b, int32_t pid, const Element& window, const std::vector<int64_t>& path) {
  // A leading -1 marks a menu path; it cannot be a child index, as followPath refuses negatives.
  // {-1, 0, 3} means the fourth child of the first open menu.
  if (path.empty() || path[0] != -1) return {window, 0};
  std::vector<Element> menus = openMenus(b, pid);
  // The length test must come first, because path[1] is read right after it.
  if (path.size() < 2 || path[1] < 0 || static_cast<uint64_t>(path[1]) >= menus.size()) throw Failure(kMenuClosed);
  return {menus[static_cast<size_t>(path[1])], 2};
}

// The element at the end of the path, or absent when an index is out of range.
std::optional<Element> followPath(Bridge& b, PathStart start, const std::vector<int64_t>& path) {
  std::vector<int64_t> steps(path.begin() + static_cast<std::ptrdiff_t>(start.next), path.end());
  Element e = b.platform.ax.descendantAt(start.element, steps);
  if (!e) return std::nullopt;
  return e;
}

// Breadth-first search of the window's descendants that match; the window
// itself never counts.
std::vector<Element> searchWindow(Bridge& b, const Element& window, const std::string& role, const std::string& label) {
  std::vector<Element> found;
  std::deque<Element> queue{window};
  size_t examined = 0;
  // Each element costs several requests to the app, hence the limits. The window counts as
  // examined, and the count in the ambiguity message cannot exceed kMatchLimit.
  while (!queue.empty() && examined < kSearchLimit && found.size() < kMatchLimit) {
    Element e = queue.front();
    queue.pop_front();
    if (!(e == window) && matches(b, e, role, label)) found.push_back(e);
    for (Element& c : children(b, e).list) queue.push_back(std::move(c));
    ++examined;
  }
  return found;
}

// Centre-to-centre distance; infinite without a frame or with a frame that is
// not a number.
double distance(Bridge& b, const Element& e, const Rect& near) {
  auto f = frame(b, e);
  if (!f) return std::numeric_limits<double>::infinity();
  // For example, a 200 by 20 frame moved from (10, 10) to (10, 40) has its centre go from (110,
  // 20) to (110, 50), a distance of 30, which nearest still accepts.
  double d = std::hypot((f->minX() + f->maxX()) / 2 - (near.minX() + near.maxX()) / 2,
                        (f->minY() + f->maxY()) / 2 - (near.minY() + near.maxY()) / 2);
  // A NaN would break the ordering that the sort in nearest relies on; infinity simply sorts last.
  return std::isnan(d) ? std::numeric_limits<double>::infinity() : d;
}

Failure ambiguous(size_t n) {
  std::string count = std::to_string(n);
  return Failure("AMBIGUOUS_TARGET:" + count + ": " + count +
                 " elements now match that one. Look again and pick by the new refs.");
}

// The one match the old frame singles out, or the ambiguity refusal.
Element nearest(Bridge& b, const std::vector<Element>& found, const std::optional<Rect>& near) {
  if (!near) throw ambiguous(found.size());
  std::vector<std::pair<double, Element>> byDistance;
  for (const Element& e : found) byDistance.emplace_back(distance(b, e, *near), e);
  std::stable_sort(byDistance.begin(), byDistance.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  // Needs at least two entries, which resolve ensures by returning a single match earlier.
  // Distances 5 and 80 pick the first; 5 and 20 are both near, and 40 and 90 both far, so those
  // are refused.
  if (byDistance[0].first <= kNearDistance && byDistance[1].first > kNearDistance) return byDistance[0].second;
  throw ambiguous(found.size());
}

}  // namespace

bool matches(Bridge& b, const Element& e, const std::optional<std::string>& role,
             const std::optional<std::string>& label) {
  if (!role) return true;
  // A role that cannot be read becomes an empty string here, so it does not match a named role.
  if (!canonicallyEqual(shortRole(str(b, e, "AXRole").value_or("")), *role)) return false;
  if (!label || label->empty()) return true;
  auto title = str(b, e, "AXTitle");
  if (title && canonicallyEqual(*title, *label)) return true;
  auto description = str(b, e, "AXDescription");
  if (description && canonicallyEqual(*description, *label)) return true;
  // Without title and description, the label shown is the title element's text.
  if ((title && !title->empty()) || (description && !description->empty())) return false;
  auto titleElement = elementAttr(b, e, "AXTitleUIElement");
  auto shown = titleElement ? str(b, *titleElement, "AXValue") : std::nullopt;
  return shown && canonicallyEqual(*shown, *label);
}

Element resolve(Bridge& b, int32_t pid, std::optional<uint32_t> windowId, const std::vector<int64_t>& path,
                const std::optional<std::string>& role, const std::optional<std::string>& label,
                const std::optional<Rect>& near) {
  Element window = rootWindow(b, pid, windowId);
  PathStart start = pathStart(b, pid, window, path);
  // Indexes shift when siblings come or go, so the element reached must still match. Without a
  // role, matches accepts it on the path alone.
  if (auto e = followPath(b, start, path); e && matches(b, *e, role, label)) return *e;
  if (!role || !label || label->empty()) throw Failure(kNoName);
  // The search starts at the window even when the path began in a menu.
  std::vector<Element> found = searchWindow(b, window, *role, *label);
  if (found.empty()) throw Failure(kGone);
  if (found.size() == 1) return found[0];
  return nearest(b, found, near);
}

}  // namespace db
