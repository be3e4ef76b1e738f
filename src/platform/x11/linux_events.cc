/*
 * Turns the platform's mouse, wheel and key events into X input along two paths. Posted system
 * events become XTest input, which moves the real pointer and presses real keys; events for one
 * process are built by hand and sent to one of its windows with XSendEvent. Both paths get their
 * keycodes from the same KeyTyper and share one lock session, in which Caps Lock and its like are
 * switched for typing and put back once no key is down and no text is planned. A text is announced
 * with prepareText before its key events and closed with textDone after them. What is pressed is
 * remembered, so that a key-up undoes exactly what its key-down did.
 */
#include "platform/x11/linux_events.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>

#include "platform/common/monotonic.h"
#include "platform/linux/held_record.h"
#include "platform/x11/key_typer.h"
#include "platform/x11/x11_props.h"
#include "platform/x11/x11_windows.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace db {

namespace {

bool isPress(int type) {
  return type == kCGEventLeftMouseDown || type == kCGEventRightMouseDown || type == kCGEventOtherMouseDown;
}
bool isRelease(int type) {
  return type == kCGEventLeftMouseUp || type == kCGEventRightMouseUp || type == kCGEventOtherMouseUp;
}
bool isMotion(int type) {
  return type == kCGEventMouseMoved || type == kCGEventLeftMouseDragged || type == kCGEventRightMouseDragged ||
         type == kCGEventOtherMouseDragged;
}
bool isKey(int type) { return type == kCGEventKeyDown || type == kCGEventKeyUp; }

// The X button of an event's mouse button.
unsigned xButton(int mouseButton) {
  if (mouseButton == kCGMouseButtonRight) return Button3;
  if (mouseButton == kCGMouseButtonCenter) return Button2;
  return Button1;
}

// X has state bits for buttons 1 to 5 only, so the horizontal wheel buttons 6 and 7 give 0. Button
// 3 shifts Button1Mask by two, which is Button3Mask.
unsigned buttonMask(unsigned button) { return button >= 1 && button <= 5 ? Button1Mask << (button - 1) : 0; }

unsigned buttonsMask(const std::set<unsigned>& buttons) {
  unsigned m = 0;
  for (unsigned b : buttons) m |= buttonMask(b);
  return m;
}

// An event without the field counts as a single click.
int clickState(const Event& e) {
  auto it = e.fields.find(kCGMouseEventClickState);
  return it == e.fields.end() ? 1 : int(it->second);
}

// The event type decides; the keyDown flag counts only for an event of another type.
bool keyDown(const Event& e) { return e.type == kCGEventKeyDown ? true : e.type == kCGEventKeyUp ? false : e.keyDown; }

// The wheel buttons and click counts of a scroll event: vertical first.
std::vector<std::pair<unsigned, int>> wheelPresses(const Event& e) {
  std::vector<std::pair<unsigned, int>> out;
  int v = wheelClicks(e.wheel1), h = e.wheelCount >= 2 ? wheelClicks(e.wheel2) : 0;
  if (e.scrollUnits == kCGScrollEventUnitLine) {  // lines are clicks
    v = e.wheel1;
    h = e.wheelCount >= 2 ? e.wheel2 : 0;
  }
  // Positive amounts go to buttons 4 and 6, negative ones to 5 and 7. The cap of 1000 bounds the
  // press and release pairs that one event can cause.
  if (v) out.push_back({v > 0 ? 4u : 5u, std::min(std::abs(v), 1000)});
  if (h) out.push_back({h > 0 ? 6u : 7u, std::min(std::abs(h), 1000)});
  return out;
}

bool isModifierKeysym(unsigned long ks) {
  return ks == XK_Shift_L || ks == XK_Shift_R || ks == XK_Control_L || ks == XK_Control_R || ks == XK_Alt_L ||
         ks == XK_Alt_R || ks == XK_Caps_Lock;
}

}  // namespace

// Rounds to the nearest whole click, but a scroll that is not zero gives at least one: a single
// pixel still moves the wheel by one click in its direction.
int wheelClicks(int32_t pixels) {
  if (pixels == 0) return 0;
  long clicks = std::lround(double(pixels) / kScrollPixelsPerClick);
  if (clicks == 0) clicks = pixels > 0 ? 1 : -1;
  return int(clicks);
}

LinuxEvents::LinuxEvents(Display* dpy) : dpy_(dpy), keys_(std::make_unique<KeyTyper>(dpy)) {
  // Which modifier bit Num Lock has depends on the keyboard map, so it is asked for. It is 0 when
  // no key carries it, and typingLocks then leaves Num Lock alone.
  if (dpy_) numMask_ = XkbKeysymToModifiers(dpy_, XK_Num_Lock);
}

// Needs the connection still open. Keys and buttons pressed through XTest would otherwise stay
// down in the server after this object is gone; XSync waits until the server has handled the
// releases.
LinuxEvents::~LinuxEvents() {
  if (!dpy_) return;
  for (auto& [code, k] : heldKeys_) fakeKey(k.keycode, False);
  for (unsigned b : heldButtons_) fakeButton(b, False);
  holdModifiers({});
  restoreLocks();
  XSync(dpy_, False);
}

Point LinuxEvents::pointerLocation() {
  if (!dpy_) return {};
  Window root = None, child = None;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return Point{double(rx), double(ry)};
}

void LinuxEvents::post(const Event& e) {
  if (dpy_) postSystem(e);
}

void LinuxEvents::postToPid(int32_t pid, const Event& e) {
  if (dpy_) postProcess(pid, e);
}

// While planning_ is set, the locks stay switched between the characters; without it each key-up
// would restore them and the next key-down would switch them again. The typer gets the keysyms of
// the whole text in advance.
void LinuxEvents::prepareText(std::u16string_view text) {
  if (!dpy_) return;
  planning_ = true;
  keys_->plan(keys::keysymsOfText(std::u16string(text)));
}

void LinuxEvents::textDone() {
  if (!dpy_) return;
  // Cleared first, since restoreLocksWhenIdle does nothing while a plan is open. If a key is still
  // down here, its key-up restores the locks instead.
  planning_ = false;
  restoreLocksWhenIdle();
  keys_->planDone();
}

std::optional<std::string> LinuxEvents::keysToPidDropped(int32_t pid) {
  // The libraries a process has loaded appear in its memory map. If the map cannot be read,
  // because the process has ended or belongs to another user, the loop reads no line and no reason
  // is given.
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("/libgtk-4.so") != std::string::npos) return "app ignores keys sent to it (GTK 4)";
  return std::nullopt;
}

// ---------------------------------------------------------------- lock modifiers

void LinuxEvents::typingLocks(bool keypad) {
  // The first key of a session saves the locks as they are. Later keys compare with that copy and
  // not with the present state, which would mix in the changes made here. If the state cannot be
  // read, no session starts and the next key tries again.
  if (!lockSession_) {
    XkbStateRec st{};
    if (XkbGetState(dpy_, XkbUseCoreKbd, &st) != Success) return;
    savedLocks_ = st.locked_mods;
    lockSession_ = true;
  }
  // Off: Shift and Lock; on: Num Lock, for the keypad only.
  unsigned off = (ShiftMask | LockMask) & savedLocks_ & ~changedLocks_;
  // Bits already in changedLocks_ are left out, so each lock is switched once per session. With
  // Caps Lock on, Num Lock off and a keypad key, off is LockMask and on is numMask_: the call
  // below touches both bits and sets only Num Lock.
  unsigned on = keypad && numMask_ ? numMask_ & ~savedLocks_ & ~changedLocks_ : 0;
  if (!off && !on) return;
  // Recorded before the server is told, and cleared in restoreLocks only after the flush, so the
  // record covers the whole time in which the locks differ from the saved ones.
  heldRecord().locksChanged(changedLocks_ | off | on, savedLocks_);
  changedLocks_ |= off | on;
  XkbLockModifiers(dpy_, XkbUseCoreKbd, off | on, on);
}

void LinuxEvents::restoreLocks() {
  if (changedLocks_) {
    // Only the bits changed here are written, each with its saved value; other locks keep whatever
    // state they have now.
    XkbLockModifiers(dpy_, XkbUseCoreKbd, changedLocks_, savedLocks_ & changedLocks_);
    XFlush(dpy_);
    heldRecord().locksRestored();
  }
  // Ends the session even when nothing was changed, so that the next key reads the locks afresh.
  changedLocks_ = 0;
  lockSession_ = false;
}

void LinuxEvents::restoreLocksWhenIdle() {
  // Keys held on either path keep the session open, as both use the same saved locks.
  if (!planning_ && heldKeys_.empty() && sentKeys_.empty()) restoreLocks();
}

// ---------------------------------------------------------------- system stream

void LinuxEvents::fakeKey(unsigned keycode, bool down) {
  // The record says down before the server does, and up only after it: the
  // guard that reads it may release a key that is up, never miss one held.
  if (down) heldRecord().keyDown(keycode);
  XTestFakeKeyEvent(dpy_, keycode, down, CurrentTime);
  if (!down) {
    XFlush(dpy_);
    heldRecord().keyUp(keycode);
  }
}

void LinuxEvents::fakeButton(unsigned button, bool down) {
  if (down) heldRecord().buttonDown(button);
  XTestFakeButtonEvent(dpy_, button, down, CurrentTime);
  if (!down) {
    XFlush(dpy_);
    heldRecord().buttonUp(button);
  }
}

void LinuxEvents::moveTo(Point p) {
  Point now = pointerLocation();
  // Compared in whole pixels, so a click where the pointer already rests causes no extra motion
  // event.
  if (std::lround(now.x) == std::lround(p.x) && std::lround(now.y) == std::lround(p.y)) return;
  XTestFakeMotionEvent(dpy_, -1, int(std::lround(p.x)), int(std::lround(p.y)), CurrentTime);
}

void LinuxEvents::holdModifiers(const keys::Mods& wanted) {
  // Sends only the differences from held_, using the left-hand keys. A modifier without a keycode
  // is still noted as wanted, though nothing is pressed.
  auto set = [&](bool& held, bool want, unsigned long keysym) {
    if (held == want) return;
    if (unsigned kc = keys_->keycodeOf(keysym)) fakeKey(kc, want);
    held = want;
  };
  set(held_.shift, wanted.shift, XK_Shift_L);
  set(held_.control, wanted.control, XK_Control_L);
  set(held_.alt, wanted.alt, XK_Alt_L);
}

keys::Mods LinuxEvents::pressExtra(const keys::Mods& need) {
  // Finds what the key needs beyond the modifiers already held. With Control held and Control plus
  // Shift needed, only Shift is pressed and returned, so releaseExtra later lets go of Shift and
  // leaves Control down. A held modifier that the key does not need is not lifted.
  keys::Mods extra{need.shift && !held_.shift, need.control && !held_.control, need.alt && !held_.alt};
  keys::Mods before = held_;
  holdModifiers({held_.shift || extra.shift, held_.control || extra.control, held_.alt || extra.alt});
  held_ = before;  // extra modifiers belong to the key, not to the held state
  return extra;
}

void LinuxEvents::releaseExtra(const keys::Mods& extra) {
  auto release = [&](bool pressed, unsigned long keysym) {
    if (!pressed) return;
    if (unsigned kc = keys_->keycodeOf(keysym)) fakeKey(kc, False);
  };
  release(extra.shift, XK_Shift_L);
  release(extra.control, XK_Control_L);
  release(extra.alt, XK_Alt_L);
}

void LinuxEvents::waitOutMultiClick(unsigned button, Point p) {
  // The server stamps the events itself: a first click right after clicks
  // at the same place would count as one more of them.
  auto last = lastRelease_.find(button);
  // Distance is measured from the last release of the same button. After one at (100, 100), a
  // click at (105, 105) is about 7.1 pixels away and waits; one at (106, 106) is about 8.5 away
  // and goes out at once.
  if (last == lastRelease_.end() || std::hypot(last->second.second.x - p.x, last->second.second.y - p.y) >= 8) return;
  double until = last->second.first + kMultiClickSeconds;
  auto clicks = lastClicks_.find(button);
  // After a double click a third press could still make it a triple, which is timed from the first
  // press of the series, so the later of the two limits counts.
  if (clicks != lastClicks_.end() && clicks->second.second == 2)
    until = std::max(until, clicks->second.first + kTripleClickSeconds);
  double wait = until - monotonic();
  if (wait <= 0) return;
  // Sends what is still buffered, such as the motion to the click's place, before the sleep
  // instead of after it.
  XFlush(dpy_);
  std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

void LinuxEvents::postSystem(const Event& e) {
  if (isMotion(e.type)) {
    XTestFakeMotionEvent(dpy_, -1, int(std::lround(e.location.x)), int(std::lround(e.location.y)), CurrentTime);
  } else if (isPress(e.type)) {
    unsigned b = xButton(e.mouseButton);
    // An XTest button event carries no position and happens wherever the pointer is, so the
    // pointer has to move first.
    moveTo(e.location);
    // A count of 1 starts a new series and may wait; a higher count is sent without delay so that
    // it joins the clicks before it. It updates only the count, keeping the time of the first
    // press for waitOutMultiClick.
    if (clickState(e) <= 1) {
      waitOutMultiClick(b, e.location);
      lastClicks_[b] = {monotonic(), 1};
    } else {
      lastClicks_[b].second = clickState(e);
    }
    fakeButton(b, True);
    heldButtons_.insert(b);
  } else if (isRelease(e.type)) {
    unsigned b = xButton(e.mouseButton);
    moveTo(e.location);
    fakeButton(b, False);
    heldButtons_.erase(b);
    lastRelease_[b] = {monotonic(), e.location};
  } else if (e.type == kCGEventScrollWheel) {
    for (auto [button, n] : wheelPresses(e))
      for (int i = 0; i < n; ++i) {
        fakeButton(button, True);
        fakeButton(button, False);
      }
  } else if (e.type == kCGEventFlagsChanged) {
    // These modifiers stay pressed across later events, until another flags-changed event says
    // otherwise.
    holdModifiers(keys::modsOfFlags(e.flags));
  } else if (isKey(e.type)) {
    keySystem(e);
    // Telling the typer where keys went costs round trips: the key-up
    // that always follows a key-down does it once for both.
    if (!keyDown(e)) {
      keys_->typedInto(x11::activeWindow(dpy_));
      return;
    }
  }
  XFlush(dpy_);
}

void LinuxEvents::keySystem(const Event& e) {
  bool down = keyDown(e);
  keys::Mods mods = keys::modsOfFlags(e.flags);
  if (!down) {
    // The release uses the keycode stored at the press, whatever text or flags the key-up carries.
    // A key-up without a stored press does nothing.
    auto it = heldKeys_.find(e.keyCode);
    if (it == heldKeys_.end()) return;
    // The key goes up before its extra modifiers, so that it is released under the same modifiers
    // it was pressed with.
    fakeKey(it->second.keycode, False);
    releaseExtra(it->second.extra);
    heldKeys_.erase(it);
    restoreLocksWhenIdle();
    return;
  }
  if (heldKeys_.count(e.keyCode)) {  // a second down without an up: release the first
    fakeKey(heldKeys_[e.keyCode].keycode, False);
    releaseExtra(heldKeys_[e.keyCode].extra);
    heldKeys_.erase(e.keyCode);
  }
  std::vector<unsigned long> syms;
  if (!e.unicode.empty())
    syms = keys::keysymsOfText(e.unicode);
  else if (auto ks = keys::keysymOfKeyCode(e.keyCode))
    syms = {*ks};
  // Text in the event wins over its key code. A single keysym stays down until its key-up, so it
  // can repeat or be held; with no keysym at all nothing is typed.
  if (syms.size() == 1) {
    auto strokes = keys_->strokesFor(syms);
    // Nothing has been pressed or stored yet, so the key-up of a character without a keycode is
    // ignored as well.
    if (strokes.empty() || strokes[0].keycode == 0) return;
    keys::Mods need = mods;
    bool modifier = isModifierKeysym(syms[0]);
    if (!modifier) typingLocks(keys::isNumLockKeysym(syms[0]));
    bool shift = strokes[0].shift && !keys::isNumLockKeysym(syms[0]);  // Num Lock gives that level
    // A modifier key is pressed bare: its event's flags may already name it, and adding them would
    // press it twice. For text, the stroke alone sets Shift, while Control and Alt come from the
    // flags; for a plain key code, Shift from either source counts.
    if (modifier)
      need = {};
    else if (!e.unicode.empty())
      need.shift = shift;  // the text decides the level
    else
      need.shift = need.shift || shift;
    keys::Mods extra = pressExtra(need);
    fakeKey(strokes[0].keycode, True);
    heldKeys_[e.keyCode] = {strokes[0].keycode, extra, 0};
    return;
  }
  // Several characters in one event: type them all now; its key-up adds nothing.
  size_t done = 0;
  while (done < syms.size()) {
    // The typer gets all that is left but may answer with fewer strokes. That batch is typed out
    // and reported through typedInto before the next is asked for.
    auto strokes = keys_->strokesFor({syms.begin() + long(done), syms.end()});
    if (strokes.empty()) {
      // Without this step an empty answer would repeat the same request for ever.
      ++done;  // no keycode for it now
      continue;
    }
    for (size_t i = 0; i < strokes.size(); ++i) {
      const auto& s = strokes[i];
      // A stroke without a keycode is skipped but still counted in done, which keeps strokes[i] in
      // line with syms[done + i].
      if (s.keycode == 0) continue;
      bool keypad = keys::isNumLockKeysym(syms[done + i]);
      typingLocks(keypad);
      keys::Mods need = mods;
      need.shift = s.shift && !keypad;
      keys::Mods extra = pressExtra(need);
      fakeKey(s.keycode, True);
      fakeKey(s.keycode, False);
      releaseExtra(extra);
    }
    done += strokes.size();
    keys_->typedInto(x11::activeWindow(dpy_));
  }
  // The key-up of such an event finds nothing stored and returns early, so the locks are given
  // back here, unless a plan is open or another key is down.
  restoreLocksWhenIdle();
}

// ---------------------------------------------------------------- one process

unsigned long LinuxEvents::sentTime(bool firstClick) {
  long now = long(monotonic() * 1000.0) + timeOffset_;
  // Stamps strictly increase: events within the same millisecond get consecutive values.
  unsigned long t = std::max<unsigned long>(static_cast<unsigned long>(now), lastTime_ + 1);
  // Moves the stamp forward instead of waiting. If the last release was stamped 50000 and a first
  // click comes at 50200, the offset grows by 800 and the click is stamped 51000; later events
  // continue from there.
  if (firstClick && lastSentRelease_ && t < lastSentRelease_ + 1000) {
    timeOffset_ += long(lastSentRelease_ + 1000 - t);
    t = lastSentRelease_ + 1000;
  }
  lastTime_ = t;
  // X timestamps have 32 bits. lastTime_ keeps the unmasked value, so the comparisons above are
  // not upset by a wrap.
  return t & 0xFFFFFFFFul;
}

Window LinuxEvents::targetWindow(int32_t pid, const Event& e) {
  bool pointer = !isKey(e.type) && e.type != kCGEventFlagsChanged;
  // A window named in the event itself wins over any search by position, and is not checked
  // against pid.
  if (pointer) {
    auto field = e.fields.find(kCGMouseEventWindowUnderMousePointer);
    if (field != e.fields.end() && field->second > 0) return Window(field->second);
  }
  auto mine = x11::clientWindowsOfPid(dpy_, pid);
  if (mine.empty()) return 0;
  // Pointer events take the first window that contains the point and is not iconified. Keys go to
  // the window that last got a pointer event, if the process still has it. When neither is found,
  // the first window of the list is used.
  if (pointer) {
    for (const auto& w : mine)
      if (w.outer().contains(e.location) && !x11::isIconified(dpy_, w.id)) return w.id;
  } else if (auto last = lastWindow_.find(pid); last != lastWindow_.end()) {
    for (const auto& w : mine)
      if (w.id == last->second) return w.id;
  }
  return mine.front().id;
}

void LinuxEvents::sendPointer(Window client, int type, Point p, unsigned button, unsigned state, bool firstClick) {
  Window root = DefaultRootWindow(dpy_);
  int rx = int(std::lround(p.x)), ry = int(std::lround(p.y));
  // Descend to the deepest mapped child under the point.
  Window target = client, child = None;
  int x = 0, y = 0;
  x11::ignoringErrors(dpy_, [&] {
    // The call that finds no further child also leaves x and y relative to the final target, as
    // the event needs them. The limit of 32 ends the descent even if the window tree changes
    // meanwhile.
    for (int depth = 0; depth < 32; ++depth) {
      if (!XTranslateCoordinates(dpy_, root, target, rx, ry, &x, &y, &child) || child == None) break;
      target = child;
    }
  });
  XEvent ev{};
  if (type == EnterNotify) {
    ev.xcrossing =
        XCrossingEvent{EnterNotify, 0,  True,         dpy_,           target, root, None, sentTime(false), x, y,
                       rx,          ry, NotifyNormal, NotifyAncestor, False,  True, state};
  } else if (type == MotionNotify) {
    ev.xmotion = XMotionEvent{MotionNotify, 0,  True,  dpy_,         target, root, None, sentTime(false), x, y,
                              rx,           ry, state, NotifyNormal, True};
  } else {
    ev.xbutton =
        XButtonEvent{type, 0, True, dpy_, target, root, None, sentTime(firstClick), x, y, rx, ry, state, button, True};
  }
  // With an empty event mask the server delivers the event to the client that created the window,
  // whatever events it selected. The window may vanish at any time, and Xlib's default handler
  // would end the program on such an error.
  x11::ignoringErrors(dpy_, [&] { XSendEvent(dpy_, target, False, NoEventMask, &ev); });
}

void LinuxEvents::sendKey(Window w, unsigned keycode, bool down, unsigned state) {
  XEvent ev{};
  ev.xkey = XKeyEvent{down ? KeyPress : KeyRelease,
                      0,
                      True,
                      dpy_,
                      w,
                      DefaultRootWindow(dpy_),
                      None,
                      sentTime(false),
                      0,
                      0,
                      0,
                      0,
                      state,
                      keycode,
                      True};
  x11::ignoringErrors(dpy_, [&] { XSendEvent(dpy_, w, False, NoEventMask, &ev); });
}

void LinuxEvents::postProcess(int32_t pid, const Event& e) {
  if (e.type == kCGEventFlagsChanged) {
    // No event is sent for modifiers alone: they are kept and put into the state of each later
    // event.
    sentHeld_ = keys::modsOfFlags(e.flags);
    return;
  }
  Window w = targetWindow(pid, e);
  if (w == 0) return;
  unsigned mods = keys::stateMask(sentHeld_);
  if (isKey(e.type)) {
    keyProcess(pid, e);
    return;
  }
  // Remembered for keys, which targetWindow sends to the window last pointed at.
  lastWindow_[pid] = w;
  // An X event's state shows the buttons as they were just before it. A press therefore leaves out
  // its own button, while a release includes it.
  unsigned held = buttonsMask(sentButtons_);
  // Toolkits route pointer events by the window they believe the pointer is
  // in (GTK3 drops them otherwise): each pointer event sent while no button
  // is held follows a crossing into the window.
  if (sentButtons_.empty()) sendPointer(w, EnterNotify, e.location, 0, mods);
  if (isMotion(e.type)) {
    sendPointer(w, MotionNotify, e.location, 0, mods | held);
  } else if (isPress(e.type)) {
    unsigned b = xButton(e.mouseButton);
    unsigned state = keys::stateMask(keys::modsOfFlags(e.flags)) | mods | held;
    // A first click must not pair with the previous one as a double click.
    sendPointer(w, ButtonPress, e.location, b, state, clickState(e) <= 1);
    sentButtons_.insert(b);
  } else if (isRelease(e.type)) {
    unsigned b = xButton(e.mouseButton);
    unsigned state = keys::stateMask(keys::modsOfFlags(e.flags)) | mods | held | buttonMask(b);
    sendPointer(w, ButtonRelease, e.location, b, state);
    sentButtons_.erase(b);
    // sentTime has just stored the release's stamp in lastTime_; the next first click is kept at
    // least 1000 ms from it.
    lastSentRelease_ = lastTime_;
  } else if (e.type == kCGEventScrollWheel) {
    for (auto [button, n] : wheelPresses(e))
      for (int i = 0; i < n; ++i) {
        sendPointer(w, ButtonPress, e.location, button, mods | held);
        sendPointer(w, ButtonRelease, e.location, button, mods | held | buttonMask(button));
      }
  }
  XFlush(dpy_);
}

void LinuxEvents::keyProcess(int32_t pid, const Event& e) {
  bool down = keyDown(e);
  Window w = targetWindow(pid, e);
  keys::Mods mods = keys::modsOfFlags(e.flags);
  unsigned base = keys::stateMask(sentHeld_);
  if (!down) {
    auto it = sentKeys_.find(e.keyCode);
    if (it == sentKeys_.end()) return;
    // The release goes to the window that got the press, even if a pointer event has since changed
    // the target for keys.
    Window w = it->second.window;
    sendKey(w, it->second.keycode, false, base | it->second.state);
    sentKeys_.erase(it);
    keys_->typedInto(w);
    restoreLocksWhenIdle();
    return;
  }
  std::vector<unsigned long> syms;
  if (!e.unicode.empty())
    syms = keys::keysymsOfText(e.unicode);
  else if (auto ks = keys::keysymOfKeyCode(e.keyCode))
    syms = {*ks};
  size_t done = 0;
  while (done < syms.size()) {
    auto strokes = keys_->strokesFor({syms.begin() + long(done), syms.end()});
    if (strokes.empty()) {
      ++done;
      continue;
    }
    for (size_t i = 0; i < strokes.size(); ++i) {
      const auto& s = strokes[i];
      if (s.keycode == 0) continue;
      keys::Mods need = mods;
      bool keypad = keys::isNumLockKeysym(syms[done + i]);
      bool shift = s.shift && !keypad;  // Num Lock gives that level
      if (!e.unicode.empty())
        need.shift = shift;
      else
        need.shift = need.shift || shift;
      bool modifier = isModifierKeysym(syms[done + i]);
      if (modifier)
        need = {};
      else
        typingLocks(keypad);
      // The event's own state decides the level: no Lock, Num Lock for the keypad.
      unsigned own = keys::stateMask(need) | (keypad ? numMask_ : 0);
      // Modifiers held through flags-changed events are combined with the key's own. Only the own
      // part is stored, and the key-up adds the modifiers held at that moment.
      unsigned state = base | own;
      sendKey(w, s.keycode, true, state);
      // A single keysym is stored and stays down until its key-up. Several are each released at
      // once, and their key-up then finds nothing to do.
      if (syms.size() == 1)
        sentKeys_[e.keyCode] = {s.keycode, need, w, own};
      else
        sendKey(w, s.keycode, false, state);
    }
    done += strokes.size();
    keys_->typedInto(w);
  }
  // Restores the locks after an event of several characters; after a single one the stored key
  // keeps the session open until its key-up.
  restoreLocksWhenIdle();
}

}  // namespace db
