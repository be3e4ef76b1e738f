// Objects that manage their descendants: a spreadsheet's table (a million
// cells and more, made only when asked for), a document view that makes its
// paragraphs as they scroll into view. Asking such an object for all its
// children makes the application build every one of them, which takes it
// minutes and gigabytes; the backend asks only for the part on show.
#include "platform/linux/atspi_accessibility.h"

#include <atspi/atspi-constants.h>

#include <algorithm>

namespace db::atspi {

namespace {

constexpr const char* kTable = "org.a11y.atspi.Table";
// The most children listed for an object that manages its descendants.
constexpr int64_t kShownChildren = 256;

// The objects the calls' replies name, in order, the empty ones left out.
std::vector<ObjRef> refsOf(const std::vector<Call>& calls) {
  std::vector<ObjRef> out;
  for (auto& c : calls)
    if (auto ref = readRef(c.reply); ref && !ref->empty()) out.push_back(*ref);
  return out;
}

}  // namespace

bool AtspiAccessibility::managesDescendants(const Bundle& b) {
  return b.status == CallStatus::Ok && hasState(b.states, ATSPI_STATE_MANAGES_DESCENDANTS);
}

std::vector<ObjRef> AtspiAccessibility::shownDescendants(AppLink& app, const ObjRef& r) {
  const Bundle& b = bundle(app, r);
  int64_t count = std::max<int32_t>(0, b.props.childCount);
  std::optional<std::vector<int32_t>> extents = b.extents;
  if (hasInterface(b.facts(), "Table") && extents && !x_->placesByWindow() && !windowRelative(app)) {
    std::vector<ObjRef> cells = shownCells(app, r, *extents);
    if (!cells.empty()) return cells;
  }
  // Others list what they show first (a document view its paragraphs on show).
  std::vector<Call> calls(static_cast<size_t>(std::min(count, kShownChildren)));
  for (size_t i = 0; i < calls.size(); ++i) {
    calls[i].msg = method(r, kAccessible, "GetChildAtIndex");
    appendInt(calls[i].msg, static_cast<int32_t>(i));
  }
  run(app, calls);
  return refsOf(calls);
}

std::vector<ObjRef> AtspiAccessibility::shownCells(AppLink& app, const ObjRef& table,
                                                   const std::vector<int32_t>& extents) {
  if (extents.size() < 4 || extents[2] < 4 || extents[3] < 4) return {};
  // The cells at the table's top-left and bottom-right corners on screen...
  std::vector<Call> corners(2);
  int32_t xs[2] = {extents[0] + 1, extents[0] + extents[2] - 2};
  int32_t ys[2] = {extents[1] + 1, extents[1] + extents[3] - 2};
  for (int i = 0; i < 2; ++i) {
    corners[i].msg = method(table, kComponent, "GetAccessibleAtPoint");
    appendInt(corners[i].msg, xs[i]);
    appendInt(corners[i].msg, ys[i]);
    appendUint(corners[i].msg, ATSPI_COORD_TYPE_SCREEN);
  }
  run(app, corners);
  std::vector<ObjRef> cell = refsOf(corners);
  if (cell.size() != 2) return {};
  // ...their rows and columns...
  std::vector<Call> index(2);
  for (int i = 0; i < 2; ++i) index[i].msg = method(cell[i], kAccessible, "GetIndexInParent");
  run(app, index);
  auto first = readInt(index[0].reply), last = readInt(index[1].reply);
  if (!first || !last || *first < 0 || *last < 0) return {};
  std::vector<Call> place(4);
  const char* names[4] = {"GetRowAtIndex", "GetColumnAtIndex", "GetRowAtIndex", "GetColumnAtIndex"};
  for (int i = 0; i < 4; ++i) {
    place[i].msg = method(table, kTable, names[i]);
    appendInt(place[i].msg, static_cast<int32_t>(i < 2 ? *first : *last));
  }
  run(app, place);
  std::optional<int64_t> at[4];
  for (int i = 0; i < 4; ++i) at[i] = readInt(place[i].reply);
  for (auto& v : at)
    if (!v || *v < 0) return {};
  // ...and the cells between them, row by row, as many as may be listed.
  int64_t row0 = *at[0], col0 = *at[1];
  int64_t cols = std::clamp<int64_t>(*at[3] - col0 + 1, 1, kShownChildren);
  int64_t rows = std::clamp<int64_t>(*at[2] - row0 + 1, 1, std::max<int64_t>(1, kShownChildren / cols));
  std::vector<Call> calls(static_cast<size_t>(rows * cols));
  for (int64_t i = 0; i < rows * cols; ++i) {
    calls[i].msg = method(table, kTable, "GetAccessibleAt");
    appendInt(calls[i].msg, static_cast<int32_t>(row0 + i / cols));
    appendInt(calls[i].msg, static_cast<int32_t>(col0 + i % cols));
  }
  run(app, calls);
  return refsOf(calls);
}

}  // namespace db::atspi
