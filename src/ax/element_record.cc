/*
 * Turns the attributes of one element into the JSON record used in a snapshot. readFacts does most
 * of the service reads and elementRecord formats the result, adding three state flags it reads
 * itself. The role tests compare full service names, so they must be given the role before
 * shortRole shortens it.
 */
#include "ax/element_record.h"

#include <set>

#include "ax/readers.h"
#include "core/text.h"

namespace db {

// The first two characters are dropped without checking that they are "AX": "AXButton" gives
// "Button", and a name of two characters or fewer gives an empty string.
std::string shortRole(const std::string& role) {
  std::string head = graphemePrefix(role, 2);
  return role.substr(head.size());
}

// A missing subrole compares unequal to the name, so it needs no separate test.
bool isSecure(const std::string& role, const std::optional<std::string>& subrole) {
  return role == "AXSecureTextField" || subrole == "AXSecureTextField";
}

bool isActionable(const std::string& role) {
  static const std::set<std::string> actionable = {
      "AXButton",      "AXCheckBox",    "AXRadioButton", "AXPopUpButton", "AXMenuButton",         "AXMenuItem",
      "AXMenuBarItem", "AXTextField",   "AXTextArea",    "AXSearchField", "AXSecureTextField",    "AXComboBox",
      "AXSlider",      "AXIncrementor", "AXLink",        "AXTab",         "AXDisclosureTriangle", "AXRow",
      "AXCell",        "AXColorWell",   "AXSwitch",      "AXToggle"};
  return actionable.count(role) > 0;
}

bool isPassThrough(const std::string& role) { return role == "AXGroup" || role == "AXGeneric" || role == "AXUnknown"; }

json frameJson(const Rect& r) { return {{"x", r.x}, {"y", r.y}, {"w", r.width()}, {"h", r.height()}}; }

namespace {

// Title, then description, then the value of the title element.
std::string labelOf(Bridge& b, const Element& e, const std::string& title, const std::string& description) {
  // The title element costs further calls to the service, so it is looked up only when both texts
  // are empty.
  if (!title.empty()) return title;
  if (!description.empty()) return description;
  if (auto titleElement = elementAttr(b, e, "AXTitleUIElement")) return str(b, *titleElement, "AXValue").value_or("");
  return "";
}

}  // namespace

ElementFacts readFacts(Bridge& b, const Element& e) {
  ElementFacts f = readFacts(b, e, std::nullopt);
  // The call above leaves the frame empty; it is filled in here, after the other reads.
  f.frame = frame(b, e);
  return f;
}

ElementFacts readFacts(Bridge& b, const Element& e, const std::optional<Rect>& knownFrame) {
  ElementFacts f;
  f.role = str(b, e, "AXRole").value_or("AXUnknown");
  f.subrole = str(b, e, "AXSubrole");
  std::string title = str(b, e, "AXTitle").value_or("");
  std::string description = str(b, e, "AXDescription").value_or("");
  f.help = str(b, e, "AXHelp").value_or("");
  f.placeholder = str(b, e, "AXPlaceholderValue").value_or("");
  f.label = labelOf(b, e, title, description);
  f.secure = isSecure(f.role, f.subrole);
  // Role and subrole must be read before this point, since they decide whether the value is
  // requested at all.
  if (!f.secure) f.value = cutWithEllipsis(str(b, e, "AXValue").value_or(""), kRecordValueLimit);
  f.frame = knownFrame;
  return f;
}

json elementRecord(Bridge& b, const Element& e, const ElementFacts& f, const json& path, int64_t depth,
                   bool offscreen) {
  json r = {{"path", path}, {"role", shortRole(f.role)}, {"depth", depth}};
  if (f.subrole && *f.subrole != f.role) r["subrole"] = shortRole(*f.subrole);
  if (!f.label.empty()) r["label"] = f.label;
  if (!f.value.empty()) r["value"] = f.value;
  if (f.secure) r["secure"] = true;
  if (!f.placeholder.empty()) r["placeholder"] = f.placeholder;
  // Help text stands in for a missing label and is left out when there is one.
  if (!f.help.empty() && f.label.empty()) r["help"] = f.help;
  // An attribute that cannot be read equals neither true nor false, so an element without
  // AXEnabled is not marked disabled.
  if (boolAttr(b, e, "AXEnabled") == false) r["disabled"] = true;
  if (boolAttr(b, e, "AXFocused") == true) r["focused"] = true;
  if (boolAttr(b, e, "AXSelected") == true) r["selected"] = true;
  if (f.frame) r["frame"] = frameJson(*f.frame);
  if (offscreen) r["offscreen"] = true;
  return r;
}

}  // namespace db
