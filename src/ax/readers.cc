/*
 * Turns the accessibility service's result codes and variant values into optionals, lists and
 * flags. The typed readers build on attr, which folds every error into absent; placeOf and
 * children call the service themselves because they must tell a time-out from other errors.
 * appElement puts the messaging time-out on an application element, so code that talks to an app
 * should get its element there.
 */
#include "ax/readers.h"

#include <cmath>
#include <cstdio>

#include "core/failure.h"

namespace db {

std::optional<Value> attr(Bridge& b, const Element& e, const std::string& name) {
  AXResult r = b.platform.ax.copyAttributeValue(e, name);
  if (r.code != kAXSuccess) return std::nullopt;
  // A successful read of an empty value gives a present optional holding monostate, which is not
  // the same as absent.
  return r.value;
}

std::optional<std::string> str(Bridge& b, const Element& e, const std::string& name) {
  auto v = attr(b, e, name);
  if (!v) return std::nullopt;
  if (auto* s = std::get_if<std::string>(&*v)) return *s;
  if (auto* d = std::get_if<double>(&*v)) return numberText(*d);
  if (auto* t = std::get_if<bool>(&*v)) return std::string(*t ? "1" : "0");
  return std::nullopt;
}

namespace {

// The rectangle from a position already read and the element's "AXSize".
std::optional<Rect> frameAt(Bridge& b, const Element& e, const Value& position) {
  std::optional<Value> pos = position;
  if (std::holds_alternative<std::monostate>(*pos)) return std::nullopt;
  auto size = attr(b, e, "AXSize");
  if (!size || std::holds_alternative<std::monostate>(*size)) return std::nullopt;
  auto isAXValue = [](const Value& v) { return std::holds_alternative<Point>(v) || std::holds_alternative<Size>(v); };
  if (!isAXValue(*pos) || !isAXValue(*size)) return std::nullopt;
  Point p;
  Size s;
  // A Size in the position's place passes the check above but leaves p at its default, so swapped
  // kinds give a rectangle of zeros rather than absent.
  if (auto* pp = std::get_if<Point>(&*pos)) p = *pp;
  if (auto* ss = std::get_if<Size>(&*size)) s = *ss;
  return Rect{p.x, p.y, s.w, s.h};
}

}  // namespace

std::optional<Rect> frame(Bridge& b, const Element& e) { return placeOf(b, e).frame; }

Place placeOf(Bridge& b, const Element& e) {
  AXResult r = b.platform.ax.copyAttributeValue(e, "AXPosition");
  // Returning here avoids a second wait for the size. Only this read sets timedOut; a time-out on
  // the size merely leaves the frame absent.
  if (r.code == kAXErrorCannotComplete) return {std::nullopt, true};
  if (r.code != kAXSuccess) return {};
  return {frameAt(b, e, r.value), false};
}

Children children(Bridge& b, const Element& e) {
  AXResult r = b.platform.ax.copyAttributeValue(e, "AXChildren");
  if (r.code == kAXSuccess) {
    if (auto* list = std::get_if<std::vector<Element>>(&r.value)) return {*list, false};
    return {{}, false};
  }
  // Other errors, such as an unsupported attribute, mean an element without children rather than a
  // slow app.
  return {{}, r.code == kAXErrorCannotComplete};
}

std::optional<uint32_t> windowID(Bridge& b, const Element& e) {
  auto [code, number] = b.platform.ax.getWindow(e);
  if (code != kAXSuccess || number == 0) return std::nullopt;
  return number;
}

Element appElement(Bridge& b, int32_t pid) {
  Element app = b.platform.ax.createApplication(pid);
  b.platform.ax.setMessagingTimeout(app, kAppMessagingTimeout);
  return app;
}

bool enableWebAccessibility(Bridge& b, int32_t pid) {
  if (b.webAccessibilityAsked.count(pid)) return false;
  // Recorded before the requests, whose results are ignored, so a process that refuses or is not
  // running is not asked again either.
  b.webAccessibilityAsked.insert(pid);
  Element app = appElement(b, pid);
  b.platform.ax.setAttributeValue(app, "AXManualAccessibility", Value{true});
  b.platform.ax.setAttributeValue(app, "AXEnhancedUserInterface", Value{true});
  return true;
}

void perform(Bridge& b, const Element& e, const std::string& action) {
  int code = b.platform.ax.performAction(e, action);
  if (code != kAXSuccess) throw Failure("The app refused " + action + " (" + std::to_string(code) + ").");
}

std::optional<Element> elementAttr(Bridge& b, const Element& e, const std::string& name) {
  auto v = attr(b, e, name);
  if (!v) return std::nullopt;
  if (auto* el = std::get_if<Element>(&*v); el && *el) return *el;
  return std::nullopt;
}

std::vector<Element> elementsAttr(Bridge& b, const Element& e, const std::string& name) {
  auto v = attr(b, e, name);
  if (!v) return {};
  if (auto* list = std::get_if<std::vector<Element>>(&*v)) return *list;
  return {};
}

std::optional<bool> boolAttr(Bridge& b, const Element& e, const std::string& name) {
  auto v = attr(b, e, name);
  if (!v) return std::nullopt;
  // Numbers are not converted, so 1 reads as absent; a caller comparing with true treats that like
  // false.
  if (auto* t = std::get_if<bool>(&*v)) return *t;
  return std::nullopt;
}

std::optional<int64_t> intAttr(Bridge& b, const Element& e, const std::string& name) {
  auto v = attr(b, e, name);
  if (!v) return std::nullopt;
  // The bound lies just under 2^63, about 9.22e18, because converting a double outside the int64_t
  // range is undefined. Fractions are cut towards zero: 2.5 gives 2 and -2.5 gives -2.
  if (auto* d = std::get_if<double>(&*v); d && std::isfinite(*d) && std::fabs(*d) < 9e18)
    return static_cast<int64_t>(std::trunc(*d));
  return std::nullopt;
}

}  // namespace db
