#include "platform/x11/key_typer.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "platform/common/monotonic.h"
#include "platform/linux/held_record.h"
#include "platform/x11/keymap_claims.h"
#include "platform/x11/x11_props.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace db {

namespace {

// Typing that pauses this long counts as finished: the map is restored.
constexpr double kIdleRestoreSeconds = 0.3;
// How long a window may take to answer a ping before the map changes anyway.
constexpr double kPingTimeoutSeconds = 1.0;
// Without ping support, the time given to a window to handle its keys.
constexpr int kNoPingWaitMs = 100;

}  // namespace

KeyTyper::KeyTyper(Display* dpy) : dpy_(dpy) {
  if (!dpy_) return;
  aux_ = x11::openDisplay(DisplayString(dpy_));
  keymap::underGrab(dpy_, [&] { refresh(dpy_); });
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

void KeyTyper::refresh(Display* dpy) {
  reloadMap(dpy);
  foreign_ = keymap::claimedByOthers(dpy, getpid());
  std::set<unsigned> modKeys;
  // Keycodes that carry a modifier are never spare, even without keysyms.
  if (XModifierKeymap* mods = XGetModifierMapping(dpy)) {
    for (int i = 0; i < 8 * mods->max_keypermod; ++i) modKeys.insert(mods->modifiermap[i]);
    XFreeModifiermap(mods);
  }
  std::set<unsigned> mine;
  for (auto [ks, kc] : bound_) mine.insert(kc);
  spares_.clear();
  for (int kc = min_; kc <= max_; ++kc) {
    bool empty = true;
    for (int i = 0; i < per_; ++i) empty = empty && map_[(kc - min_) * per_ + i] == NoSymbol;
    if (mine.count(unsigned(kc)) || (empty && !modKeys.count(unsigned(kc)) && !foreign_.count(unsigned(kc))))
      spares_.push_back(unsigned(kc));
  }
}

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
      if (map_[(kc - min_) * per_ + level] == keysym && !foreign_.count(unsigned(kc)))
        return KeyStroke{unsigned(kc), level == 1};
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
  keymap::change(dpy, changes);
  ++changes_;
  reloadMap(dpy);
}

void KeyTyper::advancePlan(const std::vector<unsigned long>& now) {
  if (now.empty()) return;
  auto it = std::find(plan_.begin() + long(std::min(planAt_, plan_.size())), plan_.end(), now.front());
  if (it != plan_.end()) planAt_ = size_t(it - plan_.begin()) + 1;
}

std::vector<KeyTyper::Slot> KeyTyper::slotsFor(const std::set<unsigned long>& planned,
                                               const std::vector<unsigned long>& now, size_t& shareable) {
  std::set<unsigned> used;
  for (auto [ks, kc] : bound_) used.insert(kc);
  std::vector<Slot> slots;
  for (unsigned kc : spares_)
    if (!used.count(kc)) slots.push_back({kc, NoSymbol});
  std::vector<std::pair<long, unsigned long>> idle, later;  // (last use, keysym)
  for (auto [ks, kc] : bound_) {
    if (!planned.count(ks))
      idle.push_back({lastUse_[kc], ks});
    else if (std::find(now.begin(), now.end(), ks) == now.end())
      later.push_back({lastUse_[kc], ks});
  }
  std::sort(idle.begin(), idle.end());
  std::sort(later.begin(), later.end());
  for (auto [use, ks] : idle) slots.push_back({bound_[ks], ks});
  shareable = slots.size();
  for (auto [use, ks] : later) slots.push_back({bound_[ks], ks});
  return slots;
}

KeyTyper::Assignment KeyTyper::assign(const std::vector<unsigned long>& now) {
  Assignment a;
  a.bound = bound_;
  // Missing keysyms in order of first appearance: those typed now, then those
  // of the rest of the plan.
  std::vector<unsigned long> needNow, ahead;
  auto note = [&](std::vector<unsigned long>& into, unsigned long ks) {
    if (find(ks) || std::find(needNow.begin(), needNow.end(), ks) != needNow.end() ||
        std::find(ahead.begin(), ahead.end(), ks) != ahead.end())
      return;
    into.push_back(ks);
  };
  for (unsigned long ks : now) note(needNow, ks);
  std::set<unsigned long> planned(now.begin(), now.end());
  for (size_t i = std::min(planAt_, plan_.size()); i < plan_.size(); ++i) {
    note(ahead, plan_[i]);
    planned.insert(plan_[i]);
  }
  // Typing binds only when a keysym typed now is missing, so the map does
  // not change again and again as bindings free up.
  if (needNow.empty() && (!now.empty() || ahead.empty())) return a;
  // Keysyms typed now may take any slot; those of the rest of the plan only
  // spare keycodes and bindings nobody needs any more.
  size_t shareable = 0, at = 0;
  std::vector<Slot> slots = slotsFor(planned, now, shareable);
  auto take = [&](unsigned long ks) {
    const Slot& slot = slots[at++];
    if (slot.old != NoSymbol) a.bound.erase(slot.old);
    a.recycles = a.recycles || slot.old != NoSymbol;
    a.bound[ks] = slot.keycode;
    a.changes[slot.keycode] = ks;
  };
  for (unsigned long ks : needNow)
    if (at < slots.size()) take(ks);
  for (unsigned long ks : ahead)
    if (at < shareable) take(ks);
  return a;
}

void KeyTyper::bindMissing(const std::vector<unsigned long>& now) {
  Assignment first = assign(now);
  if (first.changes.empty()) return;
  if (first.recycles) waitProcessed();  // recycled keycodes must be handled first
  // Inside one server grab: the map as it is now (other clients may have
  // bound keycodes meanwhile), the claims of other bridges, the binding and
  // the claim of what it binds.
  keymap::underGrab(dpy_, [&] {
    refresh(dpy_);
    Assignment a = assign(now);
    bound_ = a.bound;
    std::set<unsigned> mine;
    for (auto [ks, kc] : bound_) mine.insert(kc);
    for (auto [kc, ks] : a.changes) heldRecord().bind(kc, ks);
    keymap::setClaims(dpy_, getpid(), mine);
    changeMap(dpy_, a.changes);
  });
}

std::vector<KeyStroke> KeyTyper::strokesFor(const std::vector<unsigned long>& keysyms) {
  std::vector<KeyStroke> out;
  if (!dpy_) return out;
  std::lock_guard lock(mutex_);
  advancePlan(keysyms);
  bindMissing(keysyms);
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

void KeyTyper::plan(const std::vector<unsigned long>& keysyms) {
  if (!dpy_) return;
  std::lock_guard lock(mutex_);
  plan_ = keysyms;
  planAt_ = 0;
  planning_ = true;
  restoreDue_ = false;  // bindings the text needs stay
  bindMissing({});
}

void KeyTyper::planDone() {
  if (!dpy_) return;
  {
    std::lock_guard lock(mutex_);
    plan_.clear();
    planAt_ = 0;
    planning_ = false;
    restoreDue_ = true;
  }
  wake_.notify_all();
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
  restoreDue_ = false;
  if (bound_.empty() || !aux_) return;
  waitProcessed();
  std::map<unsigned, unsigned long> mine;
  for (auto [ks, kc] : bound_) mine[kc] = ks;
  // Only bindings that still hold are undone: a keycode someone bound anew
  // since is theirs.
  keymap::releaseBindings(aux_, getpid(), mine);
  for (auto [kc, ks] : mine) heldRecord().unbind(kc);
  bound_.clear();
  lastUse_.clear();
  ++changes_;
  refresh(aux_);
}

void KeyTyper::restoreNow() {
  std::lock_guard lock(mutex_);
  restoreLocked();
}

void KeyTyper::restoreLoop() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (bound_.empty()) {
      restoreDue_ = false;  // nothing to restore
      wake_.wait(lock);
      continue;
    }
    double left = lastTyped_ + kIdleRestoreSeconds - monotonic();
    if (planning_) {
      wake_.wait(lock);
      continue;
    }
    if (left > 0 && !restoreDue_) {
      wake_.wait_for(lock, std::chrono::duration<double>(left));
      continue;
    }
    restoreLocked();
  }
}

}  // namespace db
