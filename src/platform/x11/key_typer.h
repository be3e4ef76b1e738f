// Keycodes for keysyms on an X server: found in the keyboard map, or bound
// to spare keycodes (keycodes without keysyms) for characters the map lacks.
// The map changes as rarely as possible, since every change makes the window
// manager grab its key bindings again: the missing keysyms of a whole planned
// text (or of a batch) are bound in one change, bindings are reused while
// typing goes on, and the map is restored in one change when the planned text
// is done or typing has paused, once the window that got the keys has handled
// them (it answered a _NET_WM_PING). Spare keycodes are read anew inside a
// server grab before each binding and claimed for this process
// (keymap_claims.h), so other clients' bindings and other bridges' claims
// are never touched; a restore undoes only bindings that still hold. Every
// binding is noted in the held record (held_record.h) for the input guard.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/x11/x11_types.h"

namespace db {

// One key to press: its keycode and whether Shift selects the keysym.
struct KeyStroke {
  unsigned keycode = 0;
  bool shift = false;
  bool operator==(const KeyStroke&) const = default;
};

class KeyTyper {
 public:
  // dpy: the request thread's connection, on which the caller sends the keys.
  explicit KeyTyper(Display* dpy);
  // Restores the keyboard map.
  ~KeyTyper();
  KeyTyper(const KeyTyper&) = delete;
  KeyTyper& operator=(const KeyTyper&) = delete;

  // Strokes for the keysyms, in order. Missing keysyms are bound to spare
  // keycodes in one keymap change. The answer may cover only a prefix when
  // the spare keycodes do not suffice: type it, then ask again for the rest
  // (the bindings of what was typed are then recycled). A keysym that can
  // never get a keycode gives a stroke with keycode 0.
  std::vector<KeyStroke> strokesFor(const std::vector<unsigned long>& keysyms);

  // Announces the keysyms about to be typed, in order: the missing ones are
  // bound at once (as many as the spare keycodes allow) and kept while the
  // text is typed; later misses bind the rest of the text's keysyms in one
  // change and recycle only bindings the rest of the text does not need.
  void plan(const std::vector<unsigned long>& keysyms);

  // The planned text is typed: the map is restored soon, off this thread.
  void planDone();

  // The keycode of a keysym in the keyboard map (0 when none), for modifiers.
  unsigned keycodeOf(unsigned long keysym);

  // Notes that key events were sent to client window w; the map is restored
  // after a pause once w has handled them.
  void typedInto(Window w);

  // Number of keymap changes made so far (for tests and benchmarks).
  int keymapChanges() const { return changes_; }

  // Restores the keyboard map now (after the last window typed into has
  // handled its keys).
  void restoreNow();

 private:
  // Reads the keyboard map over dpy.
  void reloadMap(Display* dpy);
  // Reads the map, the keycodes other bridges claim and the spare keycodes
  // (empty, no modifier, unclaimed, or bound by this typer). Call inside a grab.
  void refresh(Display* dpy);
  std::optional<KeyStroke> find(unsigned long keysym) const;
  void changeMap(Display* dpy, const std::map<unsigned, unsigned long>& changes);
  // Moves the plan's position past the first of the keysyms typed now.
  void advancePlan(const std::vector<unsigned long>& now);
  // A spare keycode to bind: unbound, or bound to the keysym old.
  struct Slot {
    unsigned keycode = 0;
    unsigned long old = 0;
  };
  // Spare keycodes to bind, in order of preference: unbound ones, then the
  // bindings of keysyms not planned (least recently used first), the first
  // `shareable` of them; then those of planned keysyms not typed now.
  std::vector<Slot> slotsFor(const std::set<unsigned long>& planned, const std::vector<unsigned long>& now,
                             size_t& shareable);
  // The bindings that would give the missing keysyms of now, then those of
  // the rest of the plan, spare keycodes.
  struct Assignment {
    std::map<unsigned, unsigned long> changes;  // keycode -> keysym to bind
    std::map<unsigned long, unsigned> bound;    // bound_ after the change
    bool recycles = false;                      // a binding in use is replaced
  };
  Assignment assign(const std::vector<unsigned long>& now);
  // Binds the missing keysyms of now, then those of the rest of the plan, in
  // one change inside a server grab, claiming the keycodes it binds.
  void bindMissing(const std::vector<unsigned long>& now);
  void waitProcessed();
  bool ping(Window w);
  void restoreLocked();
  void restoreLoop();

  Display* dpy_;
  Display* aux_ = nullptr;  // for pings and restores; used only while mutex_ is held
  int min_ = 8, max_ = 255, per_ = 0;
  std::vector<unsigned long> map_;           // keysyms, per_ per keycode from min_
  std::vector<unsigned> spares_;             // keycodes free to bind, and those bound here
  std::set<unsigned> foreign_;               // keycodes other bridges claim: never used
  std::map<unsigned long, unsigned> bound_;  // keysym -> spare keycode bound to it
  std::map<unsigned, long> lastUse_;         // spare keycode -> use counter
  long useCounter_ = 0;
  std::vector<unsigned long> plan_;  // keysyms of the text being typed
  size_t planAt_ = 0;                // plan_ index of the next keysym to type
  bool planning_ = false;            // a planned text is being typed: no idle restore
  bool restoreDue_ = false;          // the planned text is done: restore now
  Window typedWindow_ = 0;
  double lastTyped_ = 0;
  int changes_ = 0;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread restorer_;
};

}  // namespace db
