// Reading and writing the attributes of AT-SPI objects.
#include "platform/linux/atspi_accessibility.h"

#include "platform/value_text.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace db::atspi {

namespace {

// The mark of a checked menu item.
constexpr const char* kCheckMark = "\u2713";

AXResult ok(Value v) { return {kAXSuccess, std::move(v)}; }
AXResult fail(int code) { return {code, std::monostate{}}; }

}  // namespace

AXResult AtspiAccessibility::readNode(const Handle& h, const std::string& name) {
  AppLink* app = linkOf(h);
  if (!app) return fail(kAXErrorInvalidUIElement);
  ObjRef r{h.bus, h.path};
  bool place = name == "AXPosition" || name == "AXSize";
  if (place && !freshBundle(r) && !freshGlance(r)) glanceAhead(*app, r);
  if (const Glance* g = freshGlance(r); g && place) {
    // Only glanced at (a row of a long list): its place needs no more.
    if (g->status != CallStatus::Ok) return fail(codeOf(g->status));
    auto rect = screenRect(*app, r);
    if (!rect) return fail(kAXErrorAttributeUnsupported);
    if (name == "AXPosition") return ok(Point{rect->x, rect->y});
    return ok(Size{rect->w, rect->h});
  }
  const Bundle& b = bundle(*app, r);
  if (b.status != CallStatus::Ok) return fail(codeOf(b.status));
  Facts f = b.facts();
  bool window = isTopLevel(b) && isWindowRole(b.role);
  auto has = [&](uint32_t s) { return hasState(b.states, s); };

  if (name == "AXRole") return ok(axRole(f).role);
  if (name == "AXSubrole") {
    auto rn = axRole(f);
    if (rn.subrole.empty()) return fail(kAXErrorNoValue);
    return ok(rn.subrole);
  }
  if (name == "AXTitle") {
    if (!nameIsTitle(f)) return fail(kAXErrorNoValue);
    if (window) {
      // The title the window manager shows (toolkits name some windows
      // differently, or not at all, through AT-SPI).
      std::string title = shownName(b);
      if (auto id = xWindowOf(*app, r))
        if (auto c = x_->client(*id); c && !c->title.empty()) title = c->title;
      return ok(title);
    }
    return ok(shownName(b));
  }
  if (name == "AXDescription" || name == "AXHelp") return ok(b.props.description);
  if (name == "AXPlaceholderValue") {
    if (b.props.attributes)
      for (const char* key : {"placeholder-text", "placeholder"})
        if (auto it = b.props.attributes->find(key); it != b.props.attributes->end()) return ok(it->second);
    return fail(kAXErrorNoValue);
  }
  if (name == "AXValue") {
    switch (valueSource(f)) {
      case ValueSource::Checked: return ok(has(ATSPI_STATE_CHECKED) ? 1.0 : 0.0);
      case ValueSource::Number:
        if (b.number) return ok(*b.number);
        return fail(kAXErrorNoValue);
      case ValueSource::Text:
        if (b.text) return ok(*b.text);
        return fail(kAXErrorNoValue);
      case ValueSource::Name: return ok(shownName(b));
      case ValueSource::Secret: return fail(kAXErrorNoValue);
      case ValueSource::Nothing: return fail(kAXErrorAttributeUnsupported);
    }
  }
  if (name == "AXEnabled") return ok(has(ATSPI_STATE_SENSITIVE) || (has(ATSPI_STATE_ENABLED) && !window));
  if (name == "AXFocused") return ok(window ? has(ATSPI_STATE_ACTIVE) : has(ATSPI_STATE_FOCUSED));
  if (name == "AXSelected") return ok(has(ATSPI_STATE_SELECTED));
  if (name == "AXExpanded") return ok(has(ATSPI_STATE_EXPANDED));
  if (name == "AXManagesDescendants") return ok(has(ATSPI_STATE_MANAGES_DESCENDANTS));
  if (name == "AXModal") {
    if (has(ATSPI_STATE_MODAL) || !window) return ok(has(ATSPI_STATE_MODAL));
    // Qt marks its modal dialogs in X only (_NET_WM_STATE_MODAL).
    auto id = xWindowOf(*app, r);
    auto c = id ? x_->client(*id) : std::nullopt;
    return ok(c && c->modal);
  }
  if (name == "AXPosition" || name == "AXSize") {
    if (window) {
      // The visible window, as the window list has it (Qt reports its
      // window without the window manager's decorations).
      if (auto id = xWindowOf(*app, r))
        if (auto c = x_->client(*id)) {
          Rect f = c->frame();
          if (name == "AXPosition") return ok(Point{f.x, f.y});
          return ok(Size{f.w, f.h});
        }
    }
    auto rect = screenRect(*app, r);
    if (!rect) return fail(kAXErrorAttributeUnsupported);
    if (name == "AXPosition") return ok(Point{rect->x, rect->y});
    return ok(Size{rect->w, rect->h});
  }
  if (name == "AXChildren" || name == "AXVisibleChildren") return childElements(*app, h, false);
  if (name == "AXParent") {
    Element p = parentElement(*app, h);
    if (!p) return fail(kAXErrorNoValue);
    return ok(p);
  }
  if (name == "AXWindow" || name == "AXTopLevelUIElement") {
    // Up the parents to the object whose parent is the application.
    ObjRef cur = r;
    for (int i = 0; i < 64; ++i) {
      const Bundle& cb = bundle(*app, cur);
      if (cb.status != CallStatus::Ok) return fail(codeOf(cb.status));
      if (isTopLevel(cb)) return ok(nodeElement(cur, h.pid));
      if (cb.props.parent.empty()) break;
      cur = cb.props.parent;
    }
    return fail(kAXErrorNoValue);
  }
  if (name == "AXTitleUIElement") {
    if (!b.labelledBy) return fail(kAXErrorNoValue);
    return ok(nodeElement(*b.labelledBy, h.pid));
  }
  if (name == "AXMenuItemCmdChar" || name == "AXMenuItemCmdGlyph" || name == "AXMenuItemCmdModifiers") {
    const Bundle& withNames = withActions(*app, r);
    std::optional<Shortcut> sc;
    for (auto& a : withNames.actions)
      if ((sc = parseKeyBinding(a.keys))) break;
    if (!sc && !withNames.actions.empty() && isMenuEntryRole(b.role))
      sc = parseKeyBinding(keyBindingOf(*app, r, withNames.actions.size()));
    if (!sc) return fail(kAXErrorNoValue);
    if (name == "AXMenuItemCmdChar") return ok(sc->cmdChar);
    if (name == "AXMenuItemCmdGlyph") {
      if (!sc->glyph) return fail(kAXErrorNoValue);
      return ok(static_cast<double>(*sc->glyph));
    }
    return ok(static_cast<double>(sc->modifiers));
  }
  if (name == "AXMenuItemMarkChar") {
    // Qt keeps the menu item role for checkable items and says so by state.
    bool checkable = b.role == ATSPI_ROLE_CHECK_MENU_ITEM || b.role == ATSPI_ROLE_RADIO_MENU_ITEM ||
                     has(ATSPI_STATE_CHECKABLE) || has(ATSPI_STATE_CHECKED);
    if (!checkable) return fail(kAXErrorNoValue);
    return ok(std::string(has(ATSPI_STATE_CHECKED) ? kCheckMark : ""));
  }
  if (window) {
    if (name == "AXMain") return ok(has(ATSPI_STATE_ACTIVE));
    if (name == "AXMinimized") return ok(has(ATSPI_STATE_ICONIFIED));
    if (name == "AXFullScreen") {
      auto id = xWindowOf(*app, r);
      auto c = id ? x_->client(*id) : std::nullopt;
      return ok(c && c->fullScreen);
    }
  }
  return fail(kAXErrorAttributeUnsupported);
}

// ---- changing things ----

int AtspiAccessibility::setNodeValue(AppLink& app, const ObjRef& r, const Value& v) {
  const Bundle& b = bundle(app, r);
  if (b.status != CallStatus::Ok) return codeOf(b.status);
  Facts f = b.facts();
  const std::string* s = std::get_if<std::string>(&v);
  const double* d = std::get_if<double>(&v);
  if (!s && !d) return kAXErrorIllegalArgument;
  // A number goes to the Value interface where there is one (a spin button
  // also has editable text, but only its value counts); text to the text.
  std::optional<double> number;
  if (d) number = *d;
  else if (!s->empty()) {
    char* end = nullptr;
    double parsed = std::strtod(s->c_str(), &end);
    if (end != s->c_str() && *end == '\0' && std::isfinite(parsed)) number = parsed;
  }
  if (hasInterface(f, "Value") && (number || !hasInterface(f, "EditableText"))) {
    if (!number) return kAXErrorIllegalArgument;
    Call c = callOnce(app, propSetDouble(r, kValue, "CurrentValue", *number));
    return codeOf(c.status);
  }
  if (hasInterface(f, "EditableText")) {
    DBusMessage* m = method(r, kEditableText, "SetTextContents");
    appendString(m, s ? *s : numberText(*d));
    Call c = callOnce(app, m);
    auto done = readBool(c.reply);
    if (c.status != CallStatus::Ok) return codeOf(c.status);
    return done.value_or(true) ? kAXSuccess : kAXErrorFailure;
  }
  return kAXErrorAttributeUnsupported;
}

int AtspiAccessibility::setAttributeValue(const Element& e, const std::string& name, const Value& v) {
  const Handle* h = handleOf(e);
  if (!h) return kAXErrorInvalidUIElement;
  int code = kAXErrorAttributeUnsupported;
  auto moveX = [&](unsigned long id) {
    if (!x_->client(id)) return kAXErrorInvalidUIElement;
    if (name == "AXPosition") {
      auto* p = std::get_if<Point>(&v);
      if (!p) return kAXErrorIllegalArgument;
      x_->setFrame(id, *p, std::nullopt);
    } else {
      auto* s = std::get_if<Size>(&v);
      if (!s) return kAXErrorIllegalArgument;
      x_->setFrame(id, std::nullopt, *s);
    }
    return kAXSuccess;
  };
  bool truth = std::holds_alternative<bool>(v) && std::get<bool>(v);
  if (h->kind == Kind::XWindow) {
    if (name == "AXPosition" || name == "AXSize") code = moveX(h->xid);
    else if ((name == "AXMain" || name == "AXFocused") && truth) {
      x_->activate(h->xid);
      code = kAXSuccess;
    }
    return code;
  }
  if (h->kind == Kind::App && name == "AXManualAccessibility" && truth) {
    AppLink* app = linkOf(*h);
    return app ? exposeWebContent(*app) : kAXErrorInvalidUIElement;
  }
  if (h->kind != Kind::Node) return h->kind == Kind::Dead ? kAXErrorInvalidUIElement : code;
  AppLink* app = linkOf(*h);
  if (!app) return kAXErrorInvalidUIElement;
  ObjRef r{h->bus, h->path};
  const Bundle& b = bundle(*app, r);
  if (b.status != CallStatus::Ok) return codeOf(b.status);
  bool window = isTopLevel(b) && isWindowRole(b.role);
  if (window && (name == "AXPosition" || name == "AXSize" || name == "AXMain" || name == "AXFocused")) {
    auto id = xWindowOf(*app, r);
    if (!id) return kAXErrorFailure;
    if (name == "AXPosition" || name == "AXSize") code = moveX(*id);
    else if (truth) {
      x_->activate(*id);
      code = kAXSuccess;
    }
  } else if (name == "AXValue") {
    code = setNodeValue(*app, r, v);
  } else if (name == "AXFocused" && truth) {
    Call c = callOnce(*app, method(r, kComponent, "GrabFocus"));
    auto done = readBool(c.reply);
    code = c.status != CallStatus::Ok ? codeOf(c.status) : (done.value_or(false) ? kAXSuccess : kAXErrorFailure);
  }
  forget();
  return code;
}

int AtspiAccessibility::stepValue(AppLink& app, const ObjRef& r, double direction) {
  std::vector<Call> calls(4);
  calls[0].msg = propGet(r, kValue, "CurrentValue");
  calls[1].msg = propGet(r, kValue, "MinimumIncrement");
  calls[2].msg = propGet(r, kValue, "MinimumValue");
  calls[3].msg = propGet(r, kValue, "MaximumValue");
  run(app, calls);
  auto cur = readDouble(calls[0].reply);
  double step = readDouble(calls[1].reply).value_or(0);
  double lo = readDouble(calls[2].reply).value_or(-INFINITY), hi = readDouble(calls[3].reply).value_or(INFINITY);
  CallStatus st = calls[0].status;
  if (!cur) return codeOf(st == CallStatus::Ok ? CallStatus::NoMethod : st);
  if (step <= 0) step = std::isfinite(hi - lo) && hi > lo ? (hi - lo) / 10 : 1;
  double next = std::clamp(*cur + direction * step, lo, hi);
  Call c = callOnce(app, propSetDouble(r, kValue, "CurrentValue", next));
  return codeOf(c.status);
}

}  // namespace db::atspi
