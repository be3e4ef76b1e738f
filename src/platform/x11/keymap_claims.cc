#include "platform/x11/keymap_claims.h"

#include <signal.h>

#include <cerrno>
#include <vector>

#include "platform/x11/x11_props.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace db::keymap {

namespace {

constexpr const char* kClaims = "_DESKBRIDGE_KEYCODES";

bool alive(long pid) { return pid > 0 && (kill(pid_t(pid), 0) == 0 || errno != ESRCH); }

// The (pid, keycode) pairs of the property.
std::vector<std::pair<long, unsigned>> readClaims(Display* dpy) {
  std::vector<long> v = x11::cardinals(dpy, DefaultRootWindow(dpy), kClaims);
  std::vector<std::pair<long, unsigned>> out;
  for (size_t i = 0; i + 1 < v.size(); i += 2) out.push_back({v[i], unsigned(v[i + 1])});
  return out;
}

}  // namespace

std::set<unsigned> claimedByOthers(Display* dpy, pid_t self) {
  std::set<unsigned> out;
  for (auto [pid, kc] : readClaims(dpy))
    if (pid != self && alive(pid)) out.insert(kc);
  return out;
}

void setClaims(Display* dpy, pid_t self, const std::set<unsigned>& mine) {
  std::vector<long> v;
  for (auto [pid, kc] : readClaims(dpy))
    if (pid != self && alive(pid)) v.insert(v.end(), {pid, long(kc)});
  for (unsigned kc : mine) v.insert(v.end(), {long(self), long(kc)});
  Window root = DefaultRootWindow(dpy);
  if (v.empty())
    XDeleteProperty(dpy, root, x11::atom(dpy, kClaims));
  else
    XChangeProperty(dpy, root, x11::atom(dpy, kClaims), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(v.data()), int(v.size()));
}

std::map<unsigned, unsigned long> stillBound(Display* dpy, const std::map<unsigned, unsigned long>& bindings) {
  std::map<unsigned, unsigned long> out;
  for (auto [kc, ks] : bindings) {
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(dpy, KeyCode(kc), 1, &per);
    if (syms && per > 0 && syms[0] == ks) out[kc] = ks;
    if (syms) XFree(syms);
  }
  return out;
}

void change(Display* dpy, const std::map<unsigned, unsigned long>& changes) {
  if (changes.empty()) return;
  // One XKB request for all keys: the keycodes lie scattered, and core
  // requests would either take one change per key or rewrite the keys in
  // between (losing their XKB groups and types).
  if (XkbDescPtr xkb = XkbGetMap(dpy, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd)) {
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
    int min = 8, max = 255, per = 0;
    XDisplayKeycodes(dpy, &min, &max);
    if (KeySym* syms = XGetKeyboardMapping(dpy, KeyCode(min), 1, &per)) XFree(syms);
    for (auto [kc, ks] : changes) {
      std::vector<KeySym> syms(size_t(std::max(per, 1)), NoSymbol);
      syms[0] = ks;
      if (per > 1) syms[1] = ks;
      XChangeKeyboardMapping(dpy, int(kc), per, syms.data(), 1);
    }
  }
  XSync(dpy, False);
}

void releaseBindings(Display* dpy, pid_t owner, const std::map<unsigned, unsigned long>& bindings) {
  underGrab(dpy, [&] {
    std::map<unsigned, unsigned long> undo;
    for (auto [kc, ks] : stillBound(dpy, bindings)) undo[kc] = NoSymbol;
    change(dpy, undo);
    setClaims(dpy, owner, {});
  });
}

}  // namespace db::keymap
