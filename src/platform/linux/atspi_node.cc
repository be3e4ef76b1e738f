// Reading and writing the attributes of AT-SPI objects on the bus, by the
// interface that answers them; atspi_attributes.h decides what the fetched
// data answer alone and where a written value goes.
#include "platform/linux/atspi_accessibility.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <cmath>

#include "platform/linux/atspi_attributes.h"

namespace db::atspi {

AXResult AtspiAccessibility::readNode(const Handle& h, const std::string& name) {
  AppLink* app = linkOf(h);
  if (!app) return fail(kAXErrorInvalidUIElement);
  ObjRef r{h.bus, h.path};
  bool place = name == "AXPosition" || name == "AXSize";
  if (place && !freshBundle(r) && !freshGlance(r)) glanceAhead(*app, r);
  if (const Glance* g = freshGlance(r); g && place) {
    // Only glanced at (a row of a long list): its place needs no more.
    if (g->status != CallStatus::Ok) return fail(codeOf(g->status));
    return readPlace(*app, r, name);
  }
  if (name == "AXManagesDescendants" && cutShort(r)) return ok(true);
  const Bundle& b = bundle(*app, r);
  if (b.status != CallStatus::Ok) return fail(codeOf(b.status));
  Facts f = b.facts();
  NodeData n{f,
             b.props.name,
             b.props.description,
             b.props.attributes,
             b.text,
             b.number,
             isTopLevel(b) && isWindowRole(b.role)};
  if (auto v = attributeFromData(n, name)) return *v;
  switch (attributeSource(name, n.window)) {
    case AttributeSource::Component:
      return readPlace(*app, r, name);
    case AttributeSource::Window:
      return readWindowAttribute(*app, r, shownName(b.props.name), name);
    case AttributeSource::ActionMenu:
      return readShortcut(*app, r, b.role, name);
    case AttributeSource::Relatives:
      return readRelative(*app, h, name);
    default:
      return fail(kAXErrorAttributeUnsupported);
  }
}

// ---- reads by interface ----

AXResult AtspiAccessibility::readPlace(AppLink& app, const ObjRef& r, const std::string& name) {
  auto rect = screenRect(app, r);
  if (!rect) return fail(kAXErrorAttributeUnsupported);
  if (name == "AXPosition") return ok(Point{rect->x, rect->y});
  return ok(Size{rect->w, rect->h});
}

AXResult AtspiAccessibility::readWindowAttribute(AppLink& app, const ObjRef& r, std::string shownTitle,
                                                 const std::string& name) {
  // A window without a matching X client still gets answers: the title falls back to the
  // toolkit's, the two state flags read as false, and the place comes from the object itself.
  auto id = xWindowOf(app, r);
  auto c = id ? x_->client(*id) : std::nullopt;
  // The title the window manager shows (toolkits name some windows
  // differently, or not at all, through AT-SPI).
  if (name == "AXTitle") return ok(c && !c->title.empty() ? c->title : shownTitle);
  // Qt marks its modal dialogs in X only (_NET_WM_STATE_MODAL).
  if (name == "AXModal") return ok(c && c->modal);
  if (name == "AXFullScreen") return ok(c && c->fullScreen);
  // The visible window, as the window list has it (Qt reports its window
  // without the window manager's decorations).
  if (!c) return readPlace(app, r, name);
  Rect frame = c->frame();
  if (name == "AXPosition") return ok(Point{frame.x, frame.y});
  return ok(Size{frame.w, frame.h});
}

AXResult AtspiAccessibility::readShortcut(AppLink& app, const ObjRef& r, uint32_t role, const std::string& name) {
  const Bundle& withNames = withActions(app, r);
  std::optional<Shortcut> sc;
  // The first action whose binding parses wins; sc stays empty if none does.
  for (auto& a : withNames.actions)
    if ((sc = parseKeyBinding(a.keys))) break;
  // Menu entries get one more request for their binding, made only when the action list gave none,
  // as it costs another call.
  if (!sc && !withNames.actions.empty() && isMenuEntryRole(role))
    sc = parseKeyBinding(keyBindingOf(app, r, withNames.actions.size()));
  return shortcutAttribute(name, sc);
}

AXResult AtspiAccessibility::readRelative(AppLink& app, const Handle& h, const std::string& name) {
  ObjRef r{h.bus, h.path};
  if (name == "AXChildren" || name == "AXVisibleChildren") return childElements(app, h, false);
  if (name == "AXParent") {
    Element p = parentElement(app, h);
    if (!p) return fail(kAXErrorNoValue);
    return ok(p);
  }
  if (name == "AXTitleUIElement") {
    const Bundle& b = bundle(app, r);
    if (!b.labelledBy) return fail(kAXErrorNoValue);
    return ok(nodeElement(*b.labelledBy, h.pid));
  }
  // AXWindow, AXTopLevelUIElement: up the parents to the object whose
  // parent is the application.
  ObjRef cur = r;
  // The walk starts at the object itself, so a top-level window answers with itself, and a button
  // in a panel in a window is answered on the third pass. The bound of 64 ends the loop if the
  // parents form a cycle.
  for (int i = 0; i < 64; ++i) {
    const Bundle& cb = bundle(app, cur);
    if (cb.status != CallStatus::Ok) return fail(codeOf(cb.status));
    if (isTopLevel(cb)) return ok(nodeElement(cur, h.pid));
    if (cb.props.parent.empty()) break;
    cur = cb.props.parent;
  }
  return fail(kAXErrorNoValue);
}

// ---- writes by interface ----

int AtspiAccessibility::setAttributeValue(const Element& e, const std::string& name, const Value& v) {
  const Handle* h = handleOf(e);
  if (!h) return kAXErrorInvalidUIElement;
  if (h->kind == Kind::XWindow) return writeWindow(h->xid, name, v);
  // Only a boolean true counts; writing false to AXManualAccessibility falls through to the
  // unsupported error.
  bool truth = std::holds_alternative<bool>(v) && std::get<bool>(v);
  if (h->kind == Kind::App && name == "AXManualAccessibility" && truth) {
    AppLink* app = linkOf(*h);
    return app ? exposeWebContent(*app) : kAXErrorInvalidUIElement;
  }
  if (h->kind != Kind::Node) return h->kind == Kind::Dead ? kAXErrorInvalidUIElement : kAXErrorAttributeUnsupported;
  AppLink* app = linkOf(*h);
  if (!app) return kAXErrorInvalidUIElement;
  ObjRef r{h->bus, h->path};
  const Bundle& b = bundle(*app, r);
  if (b.status != CallStatus::Ok) return codeOf(b.status);
  int code = kAXErrorAttributeUnsupported;
  switch (writeTarget(name, v, isTopLevel(b) && isWindowRole(b.role))) {
    case WriteTarget::WindowFrame:
    case WriteTarget::WindowRaise:
      // Moving, resizing and raising go through X, so an object with no X window to match cannot
      // be written this way.
      if (auto id = xWindowOf(*app, r))
        code = writeWindow(*id, name, v);
      else
        return kAXErrorFailure;
      break;
    case WriteTarget::NodeValue:
      code = setNodeValue(*app, r, v);
      break;
    case WriteTarget::GrabFocus:
      code = grabFocus(*app, r);
      break;
    case WriteTarget::Unsupported:
      break;
  }
  // Reached after a refused or failed write as well, but not after the early returns above.
  forget();
  return code;
}

int AtspiAccessibility::writeWindow(unsigned long id, const std::string& name, const Value& v) {
  switch (writeTarget(name, v, true)) {
    case WriteTarget::WindowFrame:
      // The window may have closed since its handle was made.
      if (!x_->client(id)) return kAXErrorInvalidUIElement;
      if (name == "AXPosition") {
        auto* p = std::get_if<Point>(&v);
        if (!p) return kAXErrorIllegalArgument;
        // Only the position is passed, and below only the size, as each attribute carries half of
        // the frame.
        x_->setFrame(id, *p, std::nullopt);
      } else {
        auto* s = std::get_if<Size>(&v);
        if (!s) return kAXErrorIllegalArgument;
        x_->setFrame(id, std::nullopt, *s);
      }
      return kAXSuccess;
    case WriteTarget::WindowRaise:
      // Raising has no opposite here: false, or a value that is not a boolean, is reported as
      // unsupported.
      if (!std::holds_alternative<bool>(v) || !std::get<bool>(v)) break;
      x_->activate(id);
      return kAXSuccess;
    default:
      break;
  }
  return kAXErrorAttributeUnsupported;
}

int AtspiAccessibility::grabFocus(AppLink& app, const ObjRef& r) {
  Call c = callOnce(app, method(r, kComponent, "GrabFocus"));
  auto done = readBool(c.reply);
  // A call can succeed and still answer that focus was not taken; a reply without a boolean counts
  // as refusal too.
  return c.status != CallStatus::Ok ? codeOf(c.status) : (done.value_or(false) ? kAXSuccess : kAXErrorFailure);
}

int AtspiAccessibility::setNodeValue(AppLink& app, const ObjRef& r, const Value& v) {
  const Bundle& b = bundle(app, r);
  if (b.status != CallStatus::Ok) return codeOf(b.status);
  ValueWrite w = valueWrite(b.facts(), v);
  // A property write returns no verdict of its own, so the call's status is the whole result.
  if (w.number) return codeOf(callOnce(app, propSetDouble(r, kValue, "CurrentValue", *w.number)).status);
  if (!w.text) return w.code;
  DBusMessage* m = method(r, kEditableText, "SetTextContents");
  appendString(m, *w.text);
  Call c = callOnce(app, m);
  auto done = readBool(c.reply);
  if (c.status != CallStatus::Ok) return codeOf(c.status);
  // Unlike GrabFocus, a missing boolean counts as success here; only an explicit false is a
  // failure.
  return done.value_or(true) ? kAXSuccess : kAXErrorFailure;
}

int AtspiAccessibility::stepValue(AppLink& app, const ObjRef& r, double direction) {
  std::vector<Call> calls(4);
  // All four are asked in one batch, one round trip, and the current value is read anew so that
  // repeated steps build on each other.
  calls[0].msg = propGet(r, kValue, "CurrentValue");
  calls[1].msg = propGet(r, kValue, "MinimumIncrement");
  calls[2].msg = propGet(r, kValue, "MinimumValue");
  calls[3].msg = propGet(r, kValue, "MaximumValue");
  run(app, calls);
  auto cur = readDouble(calls[0].reply);
  double step = readDouble(calls[1].reply).value_or(0);
  // A missing limit becomes infinite, which leaves that side of the clamp open.
  double lo = readDouble(calls[2].reply).value_or(-INFINITY), hi = readDouble(calls[3].reply).value_or(INFINITY);
  CallStatus st = calls[0].status;
  // Only the current value is indispensable. A call that succeeded without a readable number is
  // treated as if the method were missing.
  if (!cur) return codeOf(st == CallStatus::Ok ? CallStatus::NoMethod : st);
  // Without a usable increment, a tenth of the range is taken: 0 to 50 steps by 5. An open or
  // empty range steps by 1.
  if (step <= 0) step = std::isfinite(hi - lo) && hi > lo ? (hi - lo) / 10 : 1;
  // The sign of direction picks the way and its size scales the step. From 98 with step 5 and
  // maximum 100, a direction of 1 gives 103, cut to 100.
  double next = std::clamp(*cur + direction * step, lo, hi);
  Call c = callOnce(app, propSetDouble(r, kValue, "CurrentValue", next));
  return codeOf(c.status);
}

}  // namespace db::atspi
