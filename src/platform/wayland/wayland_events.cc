#include "platform/wayland/wayland_events.h"

#include <algorithm>
#include <cmath>

#include "platform/wayland/sway_tree.h"

#include <X11/keysym.h>

namespace db {

namespace {

constexpr uint32_t kBtnLeft = 0x110, kBtnRight = 0x111, kBtnMiddle = 0x112, kBtnSide = 0x113;
// Pixels of scrolling per wheel step, as on X11.
constexpr double kScrollPixelsPerStep = 40;
constexpr uint64_t kModifierMask = kCGEventFlagMaskShift | kCGEventFlagMaskControl | kCGEventFlagMaskAlternate |
                                   kCGEventFlagMaskCommand | kCGEventFlagMaskSecondaryFn;

bool isKeyEvent(const Event& e) {
  return e.type == kCGEventKeyDown || e.type == kCGEventKeyUp || e.type == kCGEventFlagsChanged;
}

bool isPress(int type) {
  return type == kCGEventLeftMouseDown || type == kCGEventRightMouseDown || type == kCGEventOtherMouseDown;
}

bool isRelease(int type) {
  return type == kCGEventLeftMouseUp || type == kCGEventRightMouseUp || type == kCGEventOtherMouseUp;
}

bool keyDown(const Event& e) { return e.type == kCGEventKeyDown ? true : e.type == kCGEventKeyUp ? false : e.keyDown; }

keys::Mods unite(const keys::Mods& a, const keys::Mods& b) {
  return {a.shift || b.shift, a.control || b.control, a.alt || b.alt};
}

// The modifier a modifier key holds while it is down (none for other keys).
keys::Mods modifierOfKeysym(uint32_t keysym) {
  return {keysym == XK_Shift_L || keysym == XK_Shift_R, keysym == XK_Control_L || keysym == XK_Control_R,
          keysym == XK_Alt_L || keysym == XK_Alt_R};
}

// The keysyms a key event types: its text's, else its key code's.
std::vector<uint32_t> keysymsOf(const Event& e) {
  std::vector<uint32_t> out;
  if (!e.unicode.empty())
    for (unsigned long ks : keys::keysymsOfText(e.unicode)) out.push_back(uint32_t(ks));
  else if (auto ks = keys::keysymOfKeyCode(e.keyCode))
    out.push_back(uint32_t(*ks));
  return out;
}

// Wheel steps of a scroll amount: pixels in steps of 40 (at least one), lines as they are.
int wheelSteps(const Event& e, int32_t amount) {
  if (amount == 0) return 0;
  if (e.scrollUnits == kCGScrollEventUnitLine) return std::clamp(amount, -1000, 1000);
  long steps = std::lround(double(amount) / kScrollPixelsPerStep);
  if (steps == 0) steps = amount > 0 ? 1 : -1;
  return int(std::clamp(steps, -1000L, 1000L));
}

}  // namespace

std::optional<std::string> waylandRefusal(const Event& e, bool pointerAvailable, bool keyboardAvailable) {
  // Modifier flags on a pointer event are keys held down.
  if ((isKeyEvent(e) || (e.flags & kModifierMask)) && !keyboardAvailable) return kNoKeyboard;
  if (isKeyEvent(e)) return std::nullopt;
  if (!pointerAvailable) return kNoPointer;
  return std::nullopt;
}

uint32_t linuxButton(int mouseButton) {
  switch (mouseButton) {
    case kCGMouseButtonLeft:
      return kBtnLeft;
    case kCGMouseButtonRight:
      return kBtnRight;
    case kCGMouseButtonCenter:
      return kBtnMiddle;
    default:
      return kBtnSide + uint32_t(std::clamp(mouseButton - 3, 0, 4));
  }
}

WaylandEvents::WaylandEvents(sway::Ipc& ipc)
    : ipc_(ipc), pointer_(std::make_unique<wl::VirtualPointer>()), keyboard_(std::make_unique<wl::VirtualKeyboard>()) {}

WaylandEvents::~WaylandEvents() {
  while (!heldKeys_.empty()) releaseHeld(heldKeys_.begin()->first);
  flagMods_ = {};
  keyboard_->setModifiers({});
}

std::optional<std::string> WaylandEvents::cannotPost(const Event& e) {
  return waylandRefusal(e, pointer_->available(), keyboard_->available());
}

void WaylandEvents::prepareText(std::u16string_view text) {
  std::vector<uint32_t> syms;
  for (unsigned long ks : keys::keysymsOfText(std::u16string(text))) syms.push_back(uint32_t(ks));
  keyboard_->prepare(syms);
}

Rect WaylandEvents::layout() {
  auto outputs = ipc_.request(sway::kGetOutputs);
  if (!outputs) return {};
  auto screens = sway::screensOf(*outputs);
  if (screens.empty()) return {};
  double x0 = screens[0].frame.minX(), y0 = screens[0].frame.minY();
  double x1 = screens[0].frame.maxX(), y1 = screens[0].frame.maxY();
  for (const auto& s : screens) {
    x0 = std::min(x0, s.frame.minX());
    y0 = std::min(y0, s.frame.minY());
    x1 = std::max(x1, s.frame.maxX());
    y1 = std::max(y1, s.frame.maxY());
  }
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

void WaylandEvents::post(const Event& e) {
  if (cannotPost(e)) return;
  if (isKeyEvent(e)) {
    postKey(e);
    return;
  }
  if (e.type == kCGEventScrollWheel) {
    // Positive amounts scroll up (content moves down): the wheel turns away from the user.
    pointer_->wheel(false, -wheelSteps(e, e.wheel1));
    if (e.wheelCount >= 2) pointer_->wheel(true, -wheelSteps(e, e.wheel2));
    return;
  }
  pointer_->moveTo(e.location, layout());
  location_ = e.location;
  if (isPress(e.type)) pointer_->button(linuxButton(e.mouseButton), true);
  if (isRelease(e.type)) pointer_->button(linuxButton(e.mouseButton), false);
}

keys::Mods WaylandEvents::heldMods() const {
  keys::Mods m = flagMods_;
  for (const auto& [code, k] : heldKeys_) m = unite(m, k.mods);
  return m;
}

void WaylandEvents::releaseHeld(int keyCode) {
  auto it = heldKeys_.find(keyCode);
  if (it == heldKeys_.end()) return;
  uint32_t keycode = it->second.keycode;
  heldKeys_.erase(it);
  keyboard_->key(keycode, false);
  keyboard_->setModifiers(heldMods());
}

void WaylandEvents::typeKeysym(uint32_t keysym, keys::Mods mods, bool textLevel) {
  auto stroke = keyboard_->strokeOf(keysym);
  if (!stroke) return;
  mods.shift = textLevel ? stroke->shift : mods.shift || stroke->shift;
  keyboard_->setModifiers(mods);
  keyboard_->key(stroke->keycode, true);
  keyboard_->key(stroke->keycode, false);
}

void WaylandEvents::postKey(const Event& e) {
  if (e.type == kCGEventFlagsChanged) {
    flagMods_ = keys::modsOfFlags(e.flags);
    keyboard_->setModifiers(heldMods());
    return;
  }
  releaseHeld(e.keyCode);  // its key-up, or a second key-down without one
  if (!keyDown(e)) return;
  std::vector<uint32_t> syms = keysymsOf(e);
  keys::Mods mods = unite(keys::modsOfFlags(e.flags), heldMods());
  if (syms.size() != 1) {  // several characters in one event: typed now; its key-up adds nothing
    keyboard_->prepare(syms);
    for (uint32_t sym : syms) typeKeysym(sym, mods, true);
    keyboard_->setModifiers(heldMods());
    return;
  }
  auto stroke = keyboard_->strokeOf(syms[0]);
  if (!stroke) return;
  // A modifier key holds its modifier; any other key holds those it is
  // pressed with until its release (the text decides the level of Shift).
  keys::Mods held = modifierOfKeysym(syms[0]);
  if (held == keys::Mods{}) {
    held = mods;
    held.shift = !e.unicode.empty() ? stroke->shift : mods.shift || stroke->shift;
  }
  heldKeys_[e.keyCode] = {stroke->keycode, held};
  keyboard_->setModifiers(heldMods());
  keyboard_->key(stroke->keycode, true);
}

}  // namespace db
