// "press", "setValue", "focusElement" and "readValue": re-find one element of
// a snapshot and act on it through the accessibility service.
#include "ax/element_cmd.h"

#include <algorithm>

#include "ax/element_record.h"
#include "ax/readers.h"
#include "ax/resolve.h"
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

// True for a secure text field, read now.
bool isSecureNow(Bridge& b, const Element& e) {
  return isSecure(str(b, e, "AXRole").value_or(""), str(b, e, "AXSubrole"));
}

// The requested action, else the first listed of AXPress, AXPick, AXShowMenu, else AXPress.
std::string pressAction(Bridge& b, const Element& e, const std::optional<std::string>& action) {
  if (action) return *action;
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

// The element the reference names, found again.
Element find(Bridge& b, const ElementRef& r) { return resolve(b, r.pid, r.windowId, r.path, r.role, r.label, r.near); }

// The reply about the element: its frame; with `values` its value before the
// command and now (never a secure field's); whether it has the focus.
json replyAbout(Bridge& b, const Element& e, bool values, const std::optional<std::string>& before) {
  auto f = frame(b, e);
  json reply = {{"ok", true}, {"frame", f ? frameJson(*f) : json(nullptr)}};
  if (values && !isSecureNow(b, e)) {
    if (before) reply["before"] = graphemePrefix(*before, kValueLimit);
    if (auto now = str(b, e, "AXValue")) reply["value"] = graphemePrefix(*now, kValueLimit);
  }
  reply["focused"] = boolAttr(b, e, "AXFocused").value_or(false);
  return reply;
}

}  // namespace

json pressElement(Bridge& b, const ElementRef& ref, const std::optional<std::string>& action) {
  Element e = find(b, ref);
  perform(b, e, pressAction(b, e, action));
  return replyAbout(b, e, false, std::nullopt);
}

json setElementValue(Bridge& b, const ElementRef& ref, const std::string& value) {
  Element e = find(b, ref);
  std::optional<std::string> before = str(b, e, "AXValue");
  setValue(b, e, value);
  return replyAbout(b, e, true, before);
}

json focusOnElement(Bridge& b, const ElementRef& ref) {
  Element e = find(b, ref);
  focusElement(b, e);
  return replyAbout(b, e, false, std::nullopt);
}

json readElementValue(Bridge& b, const ElementRef& ref) {
  Element e = find(b, ref);
  std::optional<std::string> before = str(b, e, "AXValue");
  return replyAbout(b, e, true, before);
}

}  // namespace db
