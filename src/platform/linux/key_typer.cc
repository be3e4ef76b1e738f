#include "platform/linux/key_typer.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "platform/linux/x11_props.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>

namespace db {

namespace {

// Typing that pauses this long counts as finished: the map is restored.
constexpr double kIdleRestoreSeconds = 0.3;
// How long a window may take to answer a ping before the map changes anyway.
constexpr double kPingTimeoutSeconds = 1.0;
// Without ping support, the time given to a window to handle its keys.
constexpr int kNoPingWaitMs = 100;

double monotonic() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace

KeyTyper::KeyTyper(Display* dpy) : dpy_(dpy) {
  if (!dpy_) return;
  aux_ = XOpenDisplay(DisplayString(dpy_));
  loadMap();
  for (int kc = min_; kc <= max_; ++kc) {
    bool empty = true;
    for (int i = 0; i < per_; ++i) empty = empty && map_[(kc - min_) * per_ + i] == NoSymbol;
    if (empty) spares_.push_back(unsigned(kc));
  }
  // Keycodes that carry a modifier are never spare, even without keysyms.
  if (XModifierKeymap* mods = XGetModifierMapping(dpy_)) {
    std::set<unsigned> modKeys;
    for (int i = 0; i < 8 * mods->max_keypermod; ++i) modKeys.insert(mods->modifiermap[i]);
    std::erase_if(spares_, [&](unsigned kc) { return modKeys.count(kc) > 0; });
    XFreeModifiermap(mods);
  }
  restorer_ = std::thread([this] { restoreLoop(); });
}

KeyTyper::~KeyTyper() {
  if (!dpy_) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (restorer_.joinable()) restorer_.join();
  restoreNow();
  if (aux_) XCloseDisplay(aux_);
}

void KeyTyper::loadMap() { reloadMap(dpy_); }

void KeyTyper::reloadMap(Display* dpy) {
  XDisplayKeycodes(dpy, &min_, &max_);
  int per = 0;
  KeySym* syms = XGetKeyboardMapping(dpy, KeyCode(min_), max_ - min_ + 1, &per);
  per_ = per;
  map_.assign(syms, syms + size_t(per) * size_t(max_ - min_ + 1));
  if (syms) XFree(syms);
}

std::optional<KeyStroke> KeyTyper::find(unsigned long keysym) const {
  for (int level = 0; level < std::min(per_, 2); ++level)
    for (int kc = min_; kc <= max_; ++kc)
      if (map_[(kc - min_) * per_ + level] == keysym) return KeyStroke{unsigned(kc), level == 1};
  return std::nullopt;
}

unsigned KeyTyper::keycodeOf(unsigned long keysym) {
  if (!dpy_) return 0;
  std::lock_guard lock(mutex_);
  auto s = find(keysym);
  return s && !s->shift ? s->keycode : 0;
}

void KeyTyper::changeMap(Display* dpy, const std::map<unsigned, unsigned long>& changes) {
  if (changes.empty()) return;
  // One XKB request for all keys: spare keycodes lie scattered, and core
  // requests would either take one change per key or rewrite the keys in
  // between (losing their XKB groups and types).
  XkbDescPtr xkb = XkbGetMap(dpy, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (xkb) {
    XkbMapChangesRec mc{};
    for (auto [kc, ks] : changes) {
      int types[XkbNumKbdGroups] = {XkbOneLevelIndex};
      if (XkbChangeTypesOfKey(xkb, int(kc), ks == NoSymbol ? 0 : 1, XkbGroup1Mask, types, &mc) != Success) continue;
      if (ks != NoSymbol)
        if (KeySym* syms = XkbResizeKeySyms(xkb, int(kc), 1)) syms[0] = ks;
    }
    unsigned lo = changes.begin()->first, hi = changes.rbegin()->first;
    mc.changed |= XkbKeySymsMask;
    mc.first_key_sym = KeyCode(lo);
    mc.num_key_syms = hi - lo + 1;
    XkbChangeMap(dpy, xkb, &mc);
    XkbFreeKeyboard(xkb, 0, True);
  } else {
    for (auto [kc, ks] : changes) {
      std::vector<KeySym> syms(size_t(per_), NoSymbol);
      syms[0] = ks;
      if (per_ > 1) syms[1] = ks;
      XChangeKeyboardMapping(dpy, int(kc), per_, syms.data(), 1);
    }
  }
  XSync(dpy, False);
  ++changes_;
  reloadMap(dpy);
}

std::vector<KeyStroke> KeyTyper::strokesFor(const std::vector<unsigned long>& keysyms) {
  std::vector<KeyStroke> out;
  if (!dpy_) return out;
  std::lock_guard lock(mutex_);
  // Keysyms to bind, in order of first appearance, and the spare keycodes
  // free for them (unbound first, then the least recently used bindings of
  // keysyms this batch does not need).
  std::vector<unsigned long> missing;
  for (unsigned long ks : keysyms)
    if (!find(ks) && std::find(missing.begin(), missing.end(), ks) == missing.end()) missing.push_back(ks);
  std::vector<unsigned> free;
  std::set<unsigned> used;
  for (auto [ks, kc] : bound_) used.insert(kc);
  for (unsigned kc : spares_)
    if (!used.count(kc)) free.push_back(kc);
  std::vector<std::pair<long, unsigned long>> recyclable;  // (last use, keysym)
  for (auto [ks, kc] : bound_)
    if (std::find(keysyms.begin(), keysyms.end(), ks) == keysyms.end()) recyclable.push_back({lastUse_[kc], ks});
  std::sort(recyclable.begin(), recyclable.end());
  std::map<unsigned, unsigned long> changes;
  size_t take = std::min(missing.size(), free.size() + recyclable.size());
  if (take > free.size()) waitProcessed();  // recycled keycodes must be handled first
  for (size_t i = 0; i < take; ++i) {
    unsigned kc;
    if (i < free.size()) {
      kc = free[i];
    } else {
      unsigned long old = recyclable[i - free.size()].second;
      kc = bound_[old];
      bound_.erase(old);
    }
    bound_[missing[i]] = kc;
    changes[kc] = missing[i];
  }
  changeMap(dpy_, changes);
  for (unsigned long ks : keysyms) {
    auto s = find(ks);
    if (!s && !spares_.empty()) break;  // the rest in a later batch
    if (!s) {
      out.push_back(KeyStroke{});  // no keycode can ever be had for it
      continue;
    }
    if (bound_.count(ks)) lastUse_[s->keycode] = ++useCounter_;
    out.push_back(*s);
  }
  return out;
}

void KeyTyper::typedInto(Window w) {
  if (!dpy_) return;
  XSync(dpy_, False);  // the server has the keys before anyone pings
  {
    std::lock_guard lock(mutex_);
    typedWindow_ = w;
    lastTyped_ = monotonic();
  }
  wake_.notify_all();
}

bool KeyTyper::ping(Window w) {
  if (!aux_ || w == 0 || !x11::hasAtom(aux_, w, "WM_PROTOCOLS", "_NET_WM_PING")) return false;
  Window root = DefaultRootWindow(aux_);
  XSelectInput(aux_, root, SubstructureNotifyMask);
  static long serial = 0;
  long stamp = ++serial;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = x11::atom(aux_, "WM_PROTOCOLS");
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(x11::atom(aux_, "_NET_WM_PING"));
  e.xclient.data.l[1] = stamp;
  e.xclient.data.l[2] = long(w);
  XSendEvent(aux_, w, False, NoEventMask, &e);
  XFlush(aux_);
  bool answered = false;
  double deadline = monotonic() + kPingTimeoutSeconds;
  while (!answered && monotonic() < deadline) {
    while (XPending(aux_) > 0) {
      XEvent r;
      XNextEvent(aux_, &r);
      if (r.type == ClientMessage && r.xclient.data.l[1] == stamp &&
          r.xclient.data.l[0] == long(x11::atom(aux_, "_NET_WM_PING")))
        answered = true;
    }
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  XSelectInput(aux_, root, NoEventMask);
  XSync(aux_, True);
  return answered;
}

void KeyTyper::waitProcessed() {
  bool pinged = false;
  x11::ignoringErrors(aux_, [&] { pinged = ping(typedWindow_); });
  if (!pinged) std::this_thread::sleep_for(std::chrono::milliseconds(kNoPingWaitMs));
}

void KeyTyper::restoreLocked() {
  if (bound_.empty() || !aux_) return;
  waitProcessed();
  std::map<unsigned, unsigned long> changes;
  for (auto [ks, kc] : bound_) changes[kc] = NoSymbol;
  bound_.clear();
  lastUse_.clear();
  changeMap(aux_, changes);
}

void KeyTyper::restoreNow() {
  std::lock_guard lock(mutex_);
  restoreLocked();
}

void KeyTyper::restoreLoop() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (bound_.empty()) {
      wake_.wait(lock);
      continue;
    }
    double left = lastTyped_ + kIdleRestoreSeconds - monotonic();
    if (left > 0) {
      wake_.wait_for(lock, std::chrono::duration<double>(left));
      continue;
    }
    restoreLocked();
  }
}

}  // namespace db
