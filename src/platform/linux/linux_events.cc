/*
 * Turns the logic's events into X input by two routes. System events go through XTest, so the
 * server treats them as real input; events for one process are built by hand and sent to one of
 * its windows with XSendEvent. Each route keeps its own record of held keys, buttons and
 * modifiers, which later events and releases rely on. Both get keycodes from the KeyTyper and tell
 * it afterwards which window got the keys, so that it can wait for that window before it changes
 * the keyboard map.
 */
#include "platform/linux/linux_events.h"

#include <time.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/linux/key_typer.h"
#include "platform/linux/x11_props.h"
#include "platform/linux/x11_windows.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace db {

namespace {

// Used for click spacing and event stamps, which a change of the wall clock must not disturb.
double monotonic() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

bool isPress(int type) {
  return type == kCGEventLeftMouseDown || type == kCGEventRightMouseDown || type == kCGEventOtherMouseDown;
}
bool isRelease(int type) {
  return type == kCGEventLeftMouseUp || type == kCGEventRightMouseUp || type == kCGEventOtherMouseUp;
}
bool isMotion(int type) {
  return type == kCGEventMouseMoved || type == kCGEventLeftMouseDragged ||
         type == kCGEventRightMouseDragged || type == kCGEventOtherMouseDragged;
}
bool isKey(int type) { return type == kCGEventKeyDown || type == kCGEventKeyUp; }

// The X button of an event's mouse button.
unsigned xButton(int mouseButton) {
  if (mouseButton == kCGMouseButtonRight) return Button3;
  if (mouseButton == kCGMouseButtonCenter) return Button2;
  return Button1;
}

// Button 3 gives Button1Mask << 2, which is Button3Mask. X has no state bit for buttons above 5,
// so the horizontal wheel buttons 6 and 7 give 0.
unsigned buttonMask(unsigned button) { return button >= 1 && button <= 5 ? Button1Mask << (button - 1) : 0; }

unsigned buttonsMask(const std::set<unsigned>& buttons) {
  unsigned m = 0;
  for (unsigned b : buttons) m |= buttonMask(b);
  return m;
}

int clickState(const Event& e) {
  auto it = e.fields.find(kCGMouseEventClickState);
  // An event without a click count is treated as a single click.
  return it == e.fields.end() ? 1 : int(it->second);
}

// The event type decides when it is a key type; the keyDown field counts for other types.
bool keyDown(const Event& e) { return e.type == kCGEventKeyDown ? true : e.type == kCGEventKeyUp ? false : e.keyDown; }

// The wheel buttons and click counts of a scroll event: vertical first.
std::vector<std::pair<unsigned, int>> wheelPresses(const Event& e) {
  std::vector<std::pair<unsigned, int>> out;
  // The second wheel value is ignored unless the event says it has two axes.
  int v = wheelClicks(e.wheel1), h = e.wheelCount >= 2 ? wheelClicks(e.wheel2) : 0;
  if (e.scrollUnits == kCGScrollEventUnitLine) {  // lines are clicks
    v = e.wheel1;
    h = e.wheelCount >= 2 ? e.wheel2 : 0;
  }
  // Up is button 4 and down is button 5. The cap bounds how many button events one scroll can
  // produce.
  if (v) out.push_back({v > 0 ? 4u : 5u, std::min(std::abs(v), 1000)});
  if (h) out.push_back({h > 0 ? 6u : 7u, std::min(std::abs(h), 1000)});
  return out;
}

// Lets the key routes send a modifier key without also applying the modifier that its own flag
// asks for.
bool isModifierKeysym(unsigned long ks) {
  return ks == XK_Shift_L || ks == XK_Shift_R || ks == XK_Control_L || ks == XK_Control_R ||
         ks == XK_Alt_L || ks == XK_Alt_R || ks == XK_Caps_Lock;
}

}  // namespace

int wheelClicks(int32_t pixels) {
  if (pixels == 0) return 0;
  long clicks = std::lround(double(pixels) / kScrollPixelsPerClick);
  // A small scroll that rounds to 0 still moves one click in its direction, so that it isn't lost.
  if (clicks == 0) clicks = pixels > 0 ? 1 : -1;
  return int(clicks);
}

LinuxEvents::LinuxEvents(Display* dpy) : dpy_(dpy), keys_(std::make_unique<KeyTyper>(dpy)) {}

// Keys and buttons pressed through XTest would otherwise stay down on the server. The typer is a
// member and so still exists here, which holdModifiers needs to look up keycodes.
LinuxEvents::~LinuxEvents() {
  if (!dpy_) return;
  for (auto& [code, k] : heldKeys_) XTestFakeKeyEvent(dpy_, k.keycode, False, CurrentTime);
  for (unsigned b : heldButtons_) XTestFakeButtonEvent(dpy_, b, False, CurrentTime);
  holdModifiers({});
  // Waits until the server has handled the releases.
  XSync(dpy_, False);
}

Point LinuxEvents::pointerLocation() {
  if (!dpy_) return {};
  Window root = None, child = None;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  // Costs a round trip to the server; the answer is in root window coordinates.
  XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return Point{double(rx), double(ry)};
}

void LinuxEvents::post(const Event& e) {
  if (dpy_) postSystem(e);
}

void LinuxEvents::postToPid(int32_t pid, const Event& e) {
  if (dpy_) postProcess(pid, e);
}

void LinuxEvents::prepareText(std::u16string_view text) {
  if (dpy_) keys_->plan(keys::keysymsOfText(std::u16string(text)));
}

void LinuxEvents::textDone() {
  if (dpy_) keys_->planDone();
}

// ---------------------------------------------------------------- system stream

void LinuxEvents::moveTo(Point p) {
  Point now = pointerLocation();
  // Compares whole pixels, as X does, and sends no motion when the pointer is already there.
  if (std::lround(now.x) == std::lround(p.x) && std::lround(now.y) == std::lround(p.y)) return;
  // Screen -1 means the screen the pointer is on.
  XTestFakeMotionEvent(dpy_, -1, int(std::lround(p.x)), int(std::lround(p.y)), CurrentTime);
}

void LinuxEvents::holdModifiers(const keys::Mods& wanted) {
  auto set = [&](bool& held, bool want, unsigned long keysym) {
    // Sends changes only, so asking for the same modifiers twice presses them once.
    if (held == want) return;
    if (unsigned kc = keys_->keycodeOf(keysym)) XTestFakeKeyEvent(dpy_, kc, want, CurrentTime);
    held = want;
  };
  set(held_.shift, wanted.shift, XK_Shift_L);
  set(held_.control, wanted.control, XK_Control_L);
  set(held_.alt, wanted.alt, XK_Alt_L);
}

keys::Mods LinuxEvents::pressExtra(const keys::Mods& need) {
  // With Control held and Shift plus Control needed, extra is Shift alone.
  keys::Mods extra{need.shift && !held_.shift, need.control && !held_.control, need.alt && !held_.alt};
  keys::Mods before = held_;
  // Passes the union, because leaving out a held modifier would release it.
  holdModifiers({held_.shift || extra.shift, held_.control || extra.control, held_.alt || extra.alt});
  held_ = before;  // extra modifiers belong to the key, not to the held state
  return extra;
}

// Takes what pressExtra returned, so modifiers that were already held stay down.
void LinuxEvents::releaseExtra(const keys::Mods& extra) {
  auto release = [&](bool pressed, unsigned long keysym) {
    if (!pressed) return;
    if (unsigned kc = keys_->keycodeOf(keysym)) XTestFakeKeyEvent(dpy_, kc, False, CurrentTime);
  };
  release(extra.shift, XK_Shift_L);
  release(extra.control, XK_Control_L);
  release(extra.alt, XK_Alt_L);
}

void LinuxEvents::waitOutMultiClick(unsigned button, Point p) {
  // The server stamps the events itself: a first click right after clicks
  // at the same place would count as one more of them.
  auto last = lastRelease_.find(button);
  // Another button, or a place at least 8 pixels away, cannot continue the earlier clicks, so no
  // wait is needed.
  if (last == lastRelease_.end() || std::hypot(last->second.second.x - p.x, last->second.second.y - p.y) >= 8) return;
  double until = last->second.first + kMultiClickSeconds;
  auto clicks = lastClicks_.find(button);
  // After a double click a third click could still make a triple, and that period runs from the
  // first click of the series.
  if (clicks != lastClicks_.end() && clicks->second.second == 2)
    until = std::max(until, clicks->second.first + kTripleClickSeconds);
  double wait = until - monotonic();
  if (wait <= 0) return;
  // Sends the queued events before sleeping. Left in Xlib's buffer, they would reach the server
  // together with the next click and be stamped close to it, which would undo the wait.
  XFlush(dpy_);
  std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

void LinuxEvents::postSystem(const Event& e) {
  if (isMotion(e.type)) {
    XTestFakeMotionEvent(dpy_, -1, int(std::lround(e.location.x)), int(std::lround(e.location.y)), CurrentTime);
  } else if (isPress(e.type)) {
    unsigned b = xButton(e.mouseButton);
    // XTest button events carry no position, so the pointer has to be in place first.
    moveTo(e.location);
    if (clickState(e) <= 1) {
      waitOutMultiClick(b, e.location);
      // Read after the wait, so the new series starts at the time of the actual press.
      lastClicks_[b] = {monotonic(), 1};
    } else {
      // Changes the count only; the time stays that of the first click, which the triple click
      // wait is measured from.
      lastClicks_[b].second = clickState(e);
    }
    XTestFakeButtonEvent(dpy_, b, True, CurrentTime);
    heldButtons_.insert(b);
  } else if (isRelease(e.type)) {
    unsigned b = xButton(e.mouseButton);
    moveTo(e.location);
    XTestFakeButtonEvent(dpy_, b, False, CurrentTime);
    heldButtons_.erase(b);
    // Time and place are what waitOutMultiClick compares the next first click with.
    lastRelease_[b] = {monotonic(), e.location};
  } else if (e.type == kCGEventScrollWheel) {
    for (auto [button, n] : wheelPresses(e))
      for (int i = 0; i < n; ++i) {
        XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
        XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
      }
  } else if (e.type == kCGEventFlagsChanged) {
    holdModifiers(keys::modsOfFlags(e.flags));
  } else if (isKey(e.type)) {
    keySystem(e);
    // Telling the typer where keys went costs round trips: the key-up
    // that always follows a key-down does it once for both.
    if (!keyDown(e)) {
      // Returns without the flush below because typedInto syncs the connection, which also sends
      // the queued events.
      keys_->typedInto(x11::activeWindow(dpy_));
      return;
    }
  }
  XFlush(dpy_);
}

// Presses or releases one key through XTest. A press is recorded under its virtual key code, so
// that the release can undo exactly that press.
void LinuxEvents::keySystem(const Event& e) {
  bool down = keyDown(e);
  keys::Mods mods = keys::modsOfFlags(e.flags);
  if (!down) {
    // The recorded keycode and extra modifiers are used, since the flags or the keyboard map may
    // differ by now. A release without a recorded press does nothing.
    auto it = heldKeys_.find(e.keyCode);
    if (it == heldKeys_.end()) return;
    XTestFakeKeyEvent(dpy_, it->second.keycode, False, CurrentTime);
    releaseExtra(it->second.extra);
    heldKeys_.erase(it);
    return;
  }
  if (heldKeys_.count(e.keyCode)) {  // a second down without an up: release the first
    XTestFakeKeyEvent(dpy_, heldKeys_[e.keyCode].keycode, False, CurrentTime);
    releaseExtra(heldKeys_[e.keyCode].extra);
    heldKeys_.erase(e.keyCode);
  }
  std::vector<unsigned long> syms;
  // Text takes precedence over the key code. If none of its characters has a keysym, the list
  // stays empty and nothing is typed.
  if (!e.unicode.empty()) syms = keys::keysymsOfText(e.unicode);
  else if (auto ks = keys::keysymOfKeyCode(e.keyCode)) syms = {*ks};
  // A single keysym stays down until its key-up.
  if (syms.size() == 1) {
    auto strokes = keys_->strokesFor(syms);
    // Nothing was pressed, so nothing is recorded and the later key-up is ignored.
    if (strokes.empty() || strokes[0].keycode == 0) return;
    keys::Mods need = mods;
    // Otherwise a Shift key whose event carries the Shift flag would be pressed twice.
    if (isModifierKeysym(syms[0])) need = {};
    else if (!e.unicode.empty()) need.shift = strokes[0].shift;  // the text decides the level
    else need.shift = need.shift || strokes[0].shift;
    // The modifiers must be down before the key for the server to pick the right level.
    keys::Mods extra = pressExtra(need);
    XTestFakeKeyEvent(dpy_, strokes[0].keycode, True, CurrentTime);
    heldKeys_[e.keyCode] = {strokes[0].keycode, extra, 0};
    return;
  }
  // Several characters in one event: type them all now; its key-up adds nothing.
  size_t done = 0;
  // strokesFor may cover just the first part of the list when spare keycodes run short, so the
  // rest is asked for again.
  while (done < syms.size()) {
    auto strokes = keys_->strokesFor({syms.begin() + long(done), syms.end()});
    if (strokes.empty()) {
      // Gives up one character, so that the loop moves on.
      ++done;  // no keycode for it now
      continue;
    }
    for (const auto& s : strokes) {
      if (s.keycode == 0) continue;
      keys::Mods need = mods;
      // Shift follows the character's place in the keyboard map; Control and Alt still come from
      // the flags.
      need.shift = s.shift;
      keys::Mods extra = pressExtra(need);
      XTestFakeKeyEvent(dpy_, s.keycode, True, CurrentTime);
      XTestFakeKeyEvent(dpy_, s.keycode, False, CurrentTime);
      releaseExtra(extra);
    }
    // Strokes stand for keysyms one to one, including those with keycode 0, so their number is how
    // far the list has been handled.
    done += strokes.size();
    // Done before the next batch, which may rebind keycodes just used: the typer then waits for
    // this window first.
    keys_->typedInto(x11::activeWindow(dpy_));
  }
}

// ---------------------------------------------------------------- one process

unsigned long LinuxEvents::sentTime(bool firstClick) {
  long now = long(monotonic() * 1000.0) + timeOffset_;
  // Stamps rise strictly: two events in the same millisecond, 5000, get 5000 and 5001.
  unsigned long t = std::max<unsigned long>(static_cast<unsigned long>(now), lastTime_ + 1);
  // Sent events carry their own time, so clicks are kept apart by moving the stamp and not by
  // sleeping. With a release at 5000 and a first click at 5300, the offset grows by 700 and the
  // click is stamped 6000. The offset stays, so an event 50 ms later gets 6050.
  if (firstClick && lastSentRelease_ && t < lastSentRelease_ + 1000) {
    timeOffset_ += long(lastSentRelease_ + 1000 - t);
    t = lastSentRelease_ + 1000;
  }
  lastTime_ = t;
  // X times are 32 bits wide, while unsigned long may be wider.
  return t & 0xFFFFFFFFul;
}

// Picks the window for an event: one named by the event first, then a window of the process under
// the pointer, or for keys the one that last got a pointer event. Returns 0 when the process has
// no window.
Window LinuxEvents::targetWindow(int32_t pid, const Event& e) {
  bool pointer = !isKey(e.type) && e.type != kCGEventFlagsChanged;
  if (pointer) {
    auto field = e.fields.find(kCGMouseEventWindowUnderMousePointer);
    if (field != e.fields.end() && field->second > 0) return Window(field->second);
  }
  auto mine = x11::clientWindowsOfPid(dpy_, pid);
  if (mine.empty()) return 0;
  if (pointer) {
    for (const auto& w : mine)
      if (w.outer().contains(e.location) && !x11::isIconified(dpy_, w.id)) return w.id;
  } else if (auto last = lastWindow_.find(pid); last != lastWindow_.end()) {
    for (const auto& w : mine)
      if (w.id == last->second) return w.id;
  }
  // Reached when no window lies under the point or none is remembered.
  return mine.front().id;
}

void LinuxEvents::sendPointer(Window client, int type, Point p, unsigned button, unsigned state,
                              bool firstClick) {
  Window root = DefaultRootWindow(dpy_);
  int rx = int(std::lround(p.x)), ry = int(std::lround(p.y));
  // Descend to the deepest mapped child under the point.
  Window target = client, child = None;
  int x = 0, y = 0;
  // Windows can vanish between requests, and Xlib's default error handler would end the program.
  x11::ignoringErrors(dpy_, [&] {
    // Each step also translates the point, so x and y end up relative to the window where the
    // descent stops. The limit bounds the number of round trips.
    for (int depth = 0; depth < 32; ++depth) {
      if (!XTranslateCoordinates(dpy_, root, target, rx, ry, &x, &y, &child) || child == None) break;
      target = child;
    }
  });
  XEvent ev{};
  if (type == EnterNotify) {
    ev.xcrossing = XCrossingEvent{EnterNotify, 0, True, dpy_, target, root, None, sentTime(false), x, y, rx, ry,
                                  NotifyNormal, NotifyAncestor, False, True, state};
  } else if (type == MotionNotify) {
    ev.xmotion = XMotionEvent{MotionNotify, 0, True, dpy_, target, root, None, sentTime(false), x, y, rx, ry,
                              state, NotifyNormal, True};
  } else {
    ev.xbutton = XButtonEvent{type, 0, True, dpy_, target, root, None, sentTime(firstClick), x, y, rx, ry,
                              state, button, True};
  }
  // With an empty event mask, X delivers the event to the client that created the window, whatever
  // events it selected.
  x11::ignoringErrors(dpy_, [&] { XSendEvent(dpy_, target, False, NoEventMask, &ev); });
}

// Sends a key event straight to the window, so the modifiers exist only as bits in state and none
// is pressed on the server.
void LinuxEvents::sendKey(Window w, unsigned keycode, bool down, unsigned state) {
  XEvent ev{};
  ev.xkey = XKeyEvent{down ? KeyPress : KeyRelease, 0, True, dpy_, w, DefaultRootWindow(dpy_), None,
                      sentTime(false), 0, 0, 0, 0, state, keycode, True};
  x11::ignoringErrors(dpy_, [&] { XSendEvent(dpy_, w, False, NoEventMask, &ev); });
}

void LinuxEvents::postProcess(int32_t pid, const Event& e) {
  if (e.type == kCGEventFlagsChanged) {
    // Nothing is sent: the modifiers are kept and added to the state of later events.
    sentHeld_ = keys::modsOfFlags(e.flags);
    return;
  }
  Window w = targetWindow(pid, e);
  if (w == 0) return;
  unsigned mods = keys::stateMask(sentHeld_);
  // Comes before lastWindow_ is set, so keys follow the last pointer event and don't change the
  // remembered window.
  if (isKey(e.type)) {
    keyProcess(pid, e);
    return;
  }
  lastWindow_[pid] = w;
  // Taken before this event changes the set, because an X event's state describes the buttons just
  // before it.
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
    // Includes the button being released, which is still down just before the event.
    unsigned state = keys::stateMask(keys::modsOfFlags(e.flags)) | mods | held | buttonMask(b);
    sendPointer(w, ButtonRelease, e.location, b, state);
    sentButtons_.erase(b);
    // lastTime_ is the stamp that the release just sent was given; sentTime measures the next
    // first click from it.
    lastSentRelease_ = lastTime_;
  } else if (e.type == kCGEventScrollWheel) {
    for (auto [button, n] : wheelPresses(e))
      for (int i = 0; i < n; ++i) {
        sendPointer(w, ButtonPress, e.location, button, mods | held);
        // The wheel button counts as held at its own release, but it isn't added to sentButtons_,
        // as the pair is complete.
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
    // Goes to the window that got the press, even if another window would be chosen now, so that
    // no window is left with a key down.
    sendKey(it->second.window, it->second.keycode, false, base | keys::stateMask(it->second.extra));
    sentKeys_.erase(it);
    keys_->typedInto(it->second.window);
    return;
  }
  std::vector<unsigned long> syms;
  if (!e.unicode.empty()) syms = keys::keysymsOfText(e.unicode);
  else if (auto ks = keys::keysymOfKeyCode(e.keyCode)) syms = {*ks};
  size_t done = 0;
  while (done < syms.size()) {
    // As in keySystem, the answer may be a prefix, so the loop asks again from the first keysym
    // not yet handled.
    auto strokes = keys_->strokesFor({syms.begin() + long(done), syms.end()});
    if (strokes.empty()) {
      ++done;
      continue;
    }
    for (size_t i = 0; i < strokes.size(); ++i) {
      const auto& s = strokes[i];
      if (s.keycode == 0) continue;
      keys::Mods need = mods;
      // With text, the keyboard map alone decides Shift; with a key code, a Shift flag is kept as
      // well.
      if (!e.unicode.empty()) need.shift = s.shift;
      else need.shift = need.shift || s.shift;
      // Strokes match keysyms from done onwards. A modifier key is sent without its own bit, which
      // isn't set until after the press.
      if (isModifierKeysym(syms[done + i])) need = {};
      unsigned state = base | keys::stateMask(need);
      sendKey(w, s.keycode, true, state);
      // A single key waits for its key-up; several are released at once and leave no record, so
      // their key-up sends nothing.
      if (syms.size() == 1) sentKeys_[e.keyCode] = {s.keycode, need, w};
      else sendKey(w, s.keycode, false, state);
    }
    done += strokes.size();
    // Lets the typer wait for this window before it reuses or restores the keycodes of this batch.
    keys_->typedInto(w);
  }
}

}  // namespace db
