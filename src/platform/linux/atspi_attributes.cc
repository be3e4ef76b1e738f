/*
 * Answers attribute reads from data already fetched, and decides where writes go, without touching
 * the bus. A read enters at attributeFromData, which asks attributeSource for the attribute's
 * group and hands the name to that group's helper. The result is a value, a failure code, or
 * nullopt when the caller has to ask elsewhere. The groups and the helpers match names separately,
 * so a new attribute needs an entry in both. For writes, writeTarget picks the destination and
 * valueWrite settles which interface takes the value.
 */
#include "platform/linux/atspi_attributes.h"

#include <atspi/atspi-constants.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "platform/value_text.h"

namespace db::atspi {

namespace {

// The mark of a checked menu item.
constexpr const char* kCheckMark = "\u2713";

bool isOneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

// Accessible: role, names, states and attributes.
std::optional<AXResult> accessibleAttribute(const NodeData& n, const std::string& name) {
  auto has = [&](uint32_t s) { return hasState(n.facts.states, s); };
  if (name == "AXRole") return ok(axRole(n.facts).role);
  if (name == "AXSubrole") {
    auto rn = axRole(n.facts);
    if (rn.subrole.empty()) return fail(kAXErrorNoValue);
    return ok(rn.subrole);
  }
  // A made-up name still succeeds, with an empty title; a label fails here, and its name is read
  // as AXValue instead.
  if (name == "AXTitle") return nameIsTitle(n.facts) ? ok(shownName(n.name)) : fail(kAXErrorNoValue);
  if (name == "AXDescription" || name == "AXHelp") return ok(n.description);
  if (name == "AXPlaceholderValue") {
    // Attributes that were not fetched give the same answer as missing keys; when both keys exist,
    // the first one wins.
    if (n.attributes)
      for (const char* key : {"placeholder-text", "placeholder"})
        if (auto it = n.attributes->find(key); it != n.attributes->end()) return ok(it->second);
    return fail(kAXErrorNoValue);
  }
  // SENSITIVE is enough for any object, ENABLED alone only for one that is not a window: a frame
  // with just ENABLED reads false.
  if (name == "AXEnabled") return ok(has(ATSPI_STATE_SENSITIVE) || (has(ATSPI_STATE_ENABLED) && !n.window));
  if (name == "AXFocused") return ok(n.window ? has(ATSPI_STATE_ACTIVE) : has(ATSPI_STATE_FOCUSED));
  if (name == "AXSelected") return ok(has(ATSPI_STATE_SELECTED));
  if (name == "AXExpanded") return ok(has(ATSPI_STATE_EXPANDED));
  if (name == "AXManagesDescendants") return ok(has(ATSPI_STATE_MANAGES_DESCENDANTS));
  if (name == "AXModal") return ok(has(ATSPI_STATE_MODAL));
  // Each name that attributeSource sends here is answered above; one added only there would come
  // out as nullopt, as if the bus had to be asked.
  return std::nullopt;
}

// The value: a state, the Value interface, the Text interface or the name.
AXResult valueAttribute(const NodeData& n) {
  switch (valueSource(n.facts)) {
    case ValueSource::Checked:
      // A number rather than a bool, so a checked box reads 1.0.
      return ok(hasState(n.facts.states, ATSPI_STATE_CHECKED) ? 1.0 : 0.0);
    case ValueSource::Number:
      return n.number ? ok(*n.number) : fail(kAXErrorNoValue);
    case ValueSource::Text:
      return n.text ? ok(*n.text) : fail(kAXErrorNoValue);
    case ValueSource::Name:
      return ok(shownName(n.name));
    // Fails even when the text was fetched, so a password never leaves through AXValue.
    case ValueSource::Secret:
      return fail(kAXErrorNoValue);
    case ValueSource::Nothing:
      break;
  }
  return fail(kAXErrorAttributeUnsupported);
}

// A top level's states; its title, modality (unless its states say modal)
// and full-screen state are the window manager's.
std::optional<AXResult> windowAttribute(const NodeData& n, const std::string& name) {
  auto has = [&](uint32_t s) { return hasState(n.facts.states, s); };
  if (name == "AXMain") return ok(has(ATSPI_STATE_ACTIVE));
  if (name == "AXMinimized") return ok(has(ATSPI_STATE_ICONIFIED));
  // Only a true answer is final here; without the state, the question passes on to the window
  // manager.
  if (name == "AXModal" && has(ATSPI_STATE_MODAL)) return ok(true);
  if (name == "AXTitle" && !nameIsTitle(n.facts)) return fail(kAXErrorNoValue);
  return std::nullopt;
}

}  // namespace

AXResult ok(Value v) { return {kAXSuccess, std::move(v)}; }
// A failure carries monostate, so callers have to look at the code before the value.
AXResult fail(int code) { return {code, std::monostate{}}; }

AttributeSource attributeSource(const std::string& name, bool window) {
  // Must come first: AXTitle and AXModal are also in the next list, and a window would otherwise
  // get the plain object's answer. With window false, AXMain, AXMinimized and AXFullScreen fall
  // through to Unsupported.
  if (window && isOneOf(name, {"AXTitle", "AXModal", "AXPosition", "AXSize", "AXMain", "AXMinimized", "AXFullScreen"}))
    return AttributeSource::Window;
  if (isOneOf(name, {"AXRole", "AXSubrole", "AXTitle", "AXDescription", "AXHelp", "AXPlaceholderValue", "AXEnabled",
                     "AXFocused", "AXSelected", "AXExpanded", "AXManagesDescendants", "AXModal"}))
    return AttributeSource::Accessible;
  if (name == "AXValue") return AttributeSource::ValueText;
  if (name == "AXPosition" || name == "AXSize") return AttributeSource::Component;
  if (isOneOf(name, {"AXMenuItemCmdChar", "AXMenuItemCmdGlyph", "AXMenuItemCmdModifiers", "AXMenuItemMarkChar"}))
    return AttributeSource::ActionMenu;
  if (isOneOf(name,
              {"AXChildren", "AXVisibleChildren", "AXParent", "AXWindow", "AXTopLevelUIElement", "AXTitleUIElement"}))
    return AttributeSource::Relatives;
  return AttributeSource::Unsupported;
}

std::string shownName(const std::string& name) { return madeUpName(name) ? std::string() : name; }

std::optional<AXResult> attributeFromData(const NodeData& n, const std::string& name) {
  switch (attributeSource(name, n.window)) {
    case AttributeSource::Accessible:
      return accessibleAttribute(n, name);
    case AttributeSource::ValueText:
      return valueAttribute(n);
    case AttributeSource::Window:
      return windowAttribute(n, name);
    case AttributeSource::ActionMenu:
      // The mark needs only role and states; the other three names need key bindings, which are
      // not in NodeData.
      if (name == "AXMenuItemMarkChar") return markCharAttribute(n.facts);
      return std::nullopt;
    case AttributeSource::Component:
    case AttributeSource::Relatives:
      return std::nullopt;
    case AttributeSource::Unsupported:
      break;
  }
  return fail(kAXErrorAttributeUnsupported);
}

AXResult shortcutAttribute(const std::string& name, const std::optional<Shortcut>& sc) {
  if (!sc) return fail(kAXErrorNoValue);
  if (name == "AXMenuItemCmdChar") return ok(sc->cmdChar);
  if (name == "AXMenuItemCmdGlyph") return sc->glyph ? ok(static_cast<double>(*sc->glyph)) : fail(kAXErrorNoValue);
  // Any name not matched above gets the modifiers, so callers must pass only the three shortcut
  // names.
  return ok(static_cast<double>(sc->modifiers));
}

AXResult markCharAttribute(const Facts& f) {
  // Qt keeps the menu item role for checkable items and says so by state.
  bool checked = hasState(f.states, ATSPI_STATE_CHECKED);
  bool checkable = f.role == ATSPI_ROLE_CHECK_MENU_ITEM || f.role == ATSPI_ROLE_RADIO_MENU_ITEM ||
                   hasState(f.states, ATSPI_STATE_CHECKABLE) || checked;
  // No value means the item cannot be checked, while an empty string means it can be but is not.
  if (!checkable) return fail(kAXErrorNoValue);
  return ok(std::string(checked ? kCheckMark : ""));
}

WriteTarget writeTarget(const std::string& name, const Value& v, bool window) {
  // False for a value of another type too, so writing 1.0 to AXFocused of a plain object is
  // Unsupported.
  bool truth = std::holds_alternative<bool>(v) && std::get<bool>(v);
  if (window && (name == "AXPosition" || name == "AXSize")) return WriteTarget::WindowFrame;
  // Chosen whatever the value is, so whoever carries out the write still has to look at it.
  if (window && (name == "AXMain" || name == "AXFocused")) return WriteTarget::WindowRaise;
  if (name == "AXValue") return WriteTarget::NodeValue;
  if (name == "AXFocused" && truth) return WriteTarget::GrabFocus;
  return WriteTarget::Unsupported;
}

ValueWrite valueWrite(const Facts& f, const Value& v) {
  const std::string* s = std::get_if<std::string>(&v);
  const double* d = std::get_if<double>(&v);
  if (!s && !d) return {std::nullopt, std::nullopt, kAXErrorIllegalArgument};
  std::optional<double> number;
  if (d)
    number = *d;
  else if (!s->empty()) {
    char* end = nullptr;
    double parsed = std::strtod(s->c_str(), &end);
    // The whole string must be a finite number: "12 apples" stops at the space and "inf" is not
    // finite, so both stay text.
    if (end != s->c_str() && *end == '\0' && std::isfinite(parsed)) number = parsed;
  }
  // With both interfaces, "42" goes to Value as 42 and "many" falls through to EditableText; with
  // Value alone, "many" is an illegal argument.
  if (hasInterface(f, "Value") && (number || !hasInterface(f, "EditableText"))) {
    if (!number) return {std::nullopt, std::nullopt, kAXErrorIllegalArgument};
    return {number, std::nullopt, kAXSuccess};
  }
  if (hasInterface(f, "EditableText")) return {std::nullopt, s ? *s : numberText(*d), kAXSuccess};
  return {std::nullopt, std::nullopt, kAXErrorAttributeUnsupported};
}

}  // namespace db::atspi
