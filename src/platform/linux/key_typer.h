// Keycodes for keysyms on an X server: found in the keyboard map, or bound
// to spare keycodes (keycodes without keysyms) for characters the map lacks.
// The map changes as rarely as possible, since every change makes the window
// manager grab its key bindings again: all missing keysyms of a batch are
// bound in one change, bindings are reused while typing goes on, and the map
// is restored in one change once typing has paused and the window that got
// the keys has handled them (it answered a _NET_WM_PING).
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/linux/x11_types.h"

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
  void loadMap();
  // Reads the keyboard map over dpy.
  void reloadMap(Display* dpy);
  std::optional<KeyStroke> find(unsigned long keysym) const;
  void changeMap(Display* dpy, const std::map<unsigned, unsigned long>& changes);
  void waitProcessed();
  bool ping(Window w);
  void restoreLocked();
  void restoreLoop();

  Display* dpy_;
  Display* aux_ = nullptr;  // for pings and restores; used only while mutex_ is held
  int min_ = 8, max_ = 255, per_ = 0;
  std::vector<unsigned long> map_;           // keysyms, per_ per keycode from min_
  std::vector<unsigned> spares_;             // keycodes that had no keysym at start
  std::map<unsigned long, unsigned> bound_;  // keysym -> spare keycode bound to it
  std::map<unsigned, long> lastUse_;         // spare keycode -> use counter
  long useCounter_ = 0;
  Window typedWindow_ = 0;
  double lastTyped_ = 0;
  int changes_ = 0;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread restorer_;
};

}  // namespace db
