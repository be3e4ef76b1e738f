// "press", "setValue", "focusElement" and "readValue": re-find one element of
// a snapshot and act on it through the accessibility service.
#include "ax/element_cmd.h"

#include <algorithm>
#include <cmath>

#include "ax/element_record.h"
#include "ax/readers.h"
#include "ax/resolve.h"
#include "core/args.h"
#include "core/failure.h"
#include "core/text.h"

namespace db {

namespace {

// Pause between writing a value and reading it back, in seconds.
constexpr double kSettleAfterSet = 0.05;
// Characters of a value returned in the reply.
constexpr size_t kValueLimit = 200;
// Characters of the read-back value quoted in a refusal.
constexpr size_t kQuoteLimit = 40;

// The reference the request names.
struct Reference {
  int32_t pid = 0;
  std::optional<uint32_t> windowId;
  std::vector<int64_t> path;
  std::optional<std::string> role, label;
  std::optional<Rect> near;
};

// Path entries that are numbers, fractions dropped; other entries are skipped.
std::vector<int64_t> pathOf(const json& request) {
  std::vector<int64_t> path;
  const json* p = field(request, "path");
  if (!p || !p->is_array()) return path;
  for (const json& entry : *p) {
    auto d = num(&entry);
    if (!d) continue;
    auto i = toInt64(*d);
    if (!i) throw Failure("path out of range");
    path.push_back(*i);
  }
  return path;
}

// The old frame, when all four of "x", "y", "w", "h" are finite numbers.
std::optional<Rect> nearOf(const json& request) {
  const json* f = argObject(request, "frame");
  if (!f) return std::nullopt;
  auto x = num(field(*f, "x")), y = num(field(*f, "y")), w = num(field(*f, "w")), h = num(field(*f, "h"));
  if (!x || !y || !w || !h) return std::nullopt;
  for (double d : {*x, *y, *w, *h})
    if (!std::isfinite(d)) return std::nullopt;
  return Rect{*x, *y, *w, *h};
}

Reference referenceOf(const json& request) {
  Reference r;
  auto pid = argInt32(request, "pid");
  if (!pid) throw Failure("pid missing");
  r.pid = *pid;
  r.path = pathOf(request);
  r.near = nearOf(request);
  r.windowId = argWindowId(request, "windowId");
  r.role = argString(request, "role");
  r.label = argString(request, "label");
  return r;
}

// True for a secure text field, read now.
bool isSecureNow(Bridge& b, const Element& e) {
  return isSecure(str(b, e, "AXRole").value_or(""), str(b, e, "AXSubrole"));
}

// The requested action, else the first listed of AXPress, AXPick, AXShowMenu, else AXPress.
std::string pressAction(Bridge& b, const Element& e, const json& request) {
  if (auto a = argString(request, "action")) return *a;
  // The service's action list (the boundary has no string-list attribute values).
  std::vector<std::string> names = b.platform.ax.copyActionNames(e);
  for (const char* a : {"AXPress", "AXPick", "AXShowMenu"})
    if (std::find(names.begin(), names.end(), a) != names.end()) return a;
  return "AXPress";
}

// Writes the value and checks that the field reads it back (ends trimmed,
// case ignored). A field that cannot be read back counts as taking it; so
// does a secure field, whose value is never read back or quoted.
void setValue(Bridge& b, const Element& e, const std::string& value) {
  int code = b.platform.ax.setAttributeValue(e, "AXValue", Value{value});
  if (code != kAXSuccess)
    throw Failure("The field didn't take the value (" + std::to_string(code) + "); click it and type instead.");
  b.platform.clock.sleep(kSettleAfterSet);
  if (isSecureNow(b, e)) return;
  auto now = str(b, e, "AXValue");
  if (!now) return;
  auto norm = [](const std::string& s) { return lowerCase(trimWhitespace(s)); };
  if (canonicallyEqual(norm(*now), norm(value))) return;
  throw Failure("The field reads \"" + graphemePrefix(*now, kQuoteLimit) +
                "\" after setting it, so it didn't take the value; click it and type instead.");
}

// Focuses the element and raises its window; results are ignored.
void focusElement(Bridge& b, const Element& e) {
  b.platform.ax.setAttributeValue(e, "AXFocused", Value{true});
  if (auto w = elementAttr(b, e, "AXWindow")) b.platform.ax.performAction(*w, "AXRaise");
}

}  // namespace

json elementCmd(Bridge& b, const json& request, const std::string& command) {
  Reference r = referenceOf(request);
  Element e = resolve(b, r.pid, r.windowId, r.path, r.role, r.label, r.near);
  bool readsValue = command == "setValue" || command == "readValue";
  std::optional<std::string> before;
  if (readsValue) before = str(b, e, "AXValue");
  if (command == "press") perform(b, e, pressAction(b, e, request));
  else if (command == "setValue") setValue(b, e, argString(request, "value").value_or(""));
  else if (command == "focusElement") focusElement(b, e);
  auto f = frame(b, e);
  json reply = {{"ok", true}, {"frame", f ? frameJson(*f) : json(nullptr)}};
  if (readsValue && !isSecureNow(b, e)) {
    if (before) reply["before"] = graphemePrefix(*before, kValueLimit);
    if (auto now = str(b, e, "AXValue")) reply["value"] = graphemePrefix(*now, kValueLimit);
  }
  reply["focused"] = boolAttr(b, e, "AXFocused").value_or(false);
  return reply;
}

}  // namespace db
