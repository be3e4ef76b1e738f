// Sharing the keyboard map's empty keycodes between clients that bind them
// for a while (several bridges on one desktop). A bridge claims the keycodes
// it binds in a property of the root window, _DESKBRIDGE_KEYCODES (CARDINAL
// pairs of process id and keycode), written in the same server grab as the
// binding itself, so two bridges never bind the same keycode and never type
// with each other's bindings. Claims of processes that are gone do not count.
#pragma once

#include <sys/types.h>

#include <map>
#include <set>

#include "platform/x11/x11_types.h"

namespace db::keymap {

// Keycodes claimed by other live processes than self.
std::set<unsigned> claimedByOthers(Display* dpy, pid_t self);

// Makes self's claims exactly mine (none: self's claims are removed), keeping
// other live processes' claims. Call inside a server grab.
void setClaims(Display* dpy, pid_t self, const std::set<unsigned>& mine);

// Of the bindings (keycode -> keysym), those the keyboard map still holds
// (the keysym is the keycode's first one).
std::map<unsigned, unsigned long> stillBound(Display* dpy, const std::map<unsigned, unsigned long>& bindings);

// Changes the keysym of each keycode (NoSymbol empties it) in one XKB request
// (core requests where XKB is missing), and syncs.
void change(Display* dpy, const std::map<unsigned, unsigned long>& changes);

// Undoes owner's bindings that still hold (a binding someone changed since
// is theirs now) and drops owner's claims, inside one server grab.
void releaseBindings(Display* dpy, pid_t owner, const std::map<unsigned, unsigned long>& bindings);

// Runs fn inside a server grab of dpy.
template <typename Fn>
void underGrab(Display* dpy, Fn&& fn);

}  // namespace db::keymap

#include <X11/Xlib.h>

template <typename Fn>
void db::keymap::underGrab(Display* dpy, Fn&& fn) {
  XGrabServer(dpy);
  fn();
  XUngrabServer(dpy);
  XSync(dpy, False);
}
