// "focused" and "elementAt": one element described in a reduced record,
// without walking a tree. Neither fails: "found" false says nothing was there.
#include "ax/focus_reads.h"

#include <algorithm>
#include <cfloat>

#include "ax/element_record.h"
#include "ax/readers.h"
#include "core/text.h"

namespace db {

namespace {

// Values longer than this are left out of "elementAt", not shortened.
constexpr size_t kPointValueLimit = 120;

json notFound() { return {{"ok", true}, {"found", false}}; }

// The first non-empty of title and description.
std::string plainLabel(Bridge& b, const Element& e) {
  std::string title = str(b, e, "AXTitle").value_or("");
  std::string description = str(b, e, "AXDescription").value_or("");
  return title.empty() ? description : title;
}

// A screen coordinate as the single-precision number the service takes.
float toServiceCoordinate(double v) { return static_cast<float>(std::clamp(v, -double(FLT_MAX), double(FLT_MAX))); }

}  // namespace

json focusedElement(Bridge& b, int32_t pid) {
  auto e = elementAttr(b, appElement(b, pid), "AXFocusedUIElement");
  if (!e) return notFound();
  json reply = {{"ok", true}, {"found", true}};
  reply["role"] = shortRole(str(b, *e, "AXRole").value_or("AXUnknown"));
  if (std::string label = plainLabel(b, *e); !label.empty()) reply["label"] = label;
  if (auto f = frame(b, *e)) reply["frame"] = frameJson(*f);
  return reply;
}

json elementAt(Bridge& b, int32_t pid, Point at) {
  auto [code, e] =
      b.platform.ax.copyElementAtPosition(appElement(b, pid), toServiceCoordinate(at.x), toServiceCoordinate(at.y));
  if (code != kAXSuccess || !e) return notFound();
  json reply = {{"ok", true}, {"found", true}};
  std::string role = str(b, e, "AXRole").value_or("AXUnknown");
  auto subrole = str(b, e, "AXSubrole");
  reply["role"] = shortRole(role);
  if (subrole && *subrole != role) reply["subrole"] = shortRole(*subrole);
  if (std::string label = plainLabel(b, e); !label.empty()) reply["label"] = label;
  if (!isSecure(role, subrole)) {
    std::string value = str(b, e, "AXValue").value_or("");
    if (!value.empty() && graphemeCount(value) <= kPointValueLimit) reply["value"] = value;
  }
  if (auto f = frame(b, e)) reply["frame"] = frameJson(*f);
  return reply;
}

}  // namespace db
