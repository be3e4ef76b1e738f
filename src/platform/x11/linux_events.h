// The event system of the Linux desktop: XTest for the system-wide input
// stream (real pointer moves, buttons and keys, modifiers pressed as real
// modifier keys), XSendEvent for events aimed at one process (to the window
// under the point, or the process's window for keys).
#pragma once

#include <map>
#include <memory>
#include <set>

#include "platform/events.h"
#include "platform/linux/key_table.h"
#include "platform/x11/x11_types.h"

namespace db {

class KeyTyper;

// Pixels of scrolling per wheel click (buttons 4 to 7).
constexpr double kScrollPixelsPerClick = 40;

// The wheel clicks for a scroll amount in pixels: the amount divided by the
// ratio and rounded, at least one click for any non-zero amount. Positive
// amounts scroll up (or left), negative ones down (or right).
int wheelClicks(int32_t pixels);

// Clicks closer than this in time may be taken as one multiple click.
constexpr double kMultiClickSeconds = 0.5;
// A press this soon after the first press of a double click may be taken as
// its third click (toolkits allow twice the double-click time for it).
constexpr double kTripleClickSeconds = 0.85;

class LinuxEvents : public EventSystem {
 public:
  explicit LinuxEvents(Display* dpy);
  // Releases every button and key still held.
  ~LinuxEvents() override;
  Point pointerLocation() override;
  void post(const Event& e) override;
  void postToPid(int32_t pid, const Event& e) override;
  // Binds every character of the text the keyboard map lacks, in one keymap change.
  void prepareText(std::u16string_view text) override;
  // Restores the keyboard map once the window typed into has handled its keys.
  void textDone() override;
  // GTK 4 reads input only through the X Input extension and drops the core
  // key events sent to it: told from the GTK 4 library in the process's maps.
  std::optional<std::string> keysToPidDropped(int32_t pid) override;
  // The key typer (for tests).
  KeyTyper& keyTyper() { return *keys_; }

 private:
  // A key held down by a key-down event, released by its key-up.
  struct HeldKey {
    unsigned keycode = 0;
    keys::Mods extra;    // modifiers pressed only for this key (system stream)
    Window window = 0;   // where it was sent (one process)
    unsigned state = 0;  // its own modifier state (one process)
  };
  // XTest key and button events, noted in the held record (held_record.h).
  void fakeKey(unsigned keycode, bool down);
  void fakeButton(unsigned button, bool down);
  // Lock modifiers while keys are typed: Caps Lock and a locked Shift off
  // (they would change the level of what is typed), Num Lock on for the
  // keypad's digits (keypad keys type digits, as a keypad with Num Lock on
  // does). Each is changed only when it is not already so, and put back by
  // restoreLocks once typing is over.
  void typingLocks(bool keypad);
  void restoreLocks();
  // Restores the locks when no key is held and no planned text is being typed.
  void restoreLocksWhenIdle();
  void postSystem(const Event& e);
  void postProcess(int32_t pid, const Event& e);
  // System stream: moves the pointer when it is not at p.
  void moveTo(Point p);
  // System stream: waits until a first click at p cannot pair with the clicks before it.
  void waitOutMultiClick(unsigned button, Point p);
  void holdModifiers(const keys::Mods& wanted);
  keys::Mods pressExtra(const keys::Mods& need);
  void releaseExtra(const keys::Mods& extra);
  void keySystem(const Event& e);
  void keyProcess(int32_t pid, const Event& e);
  // Sends one key press or release to a window.
  void sendKey(Window w, unsigned keycode, bool down, unsigned state);
  // Sends a pointer event (motion, button or entering) to the deepest window
  // under the root point; a first click gets a time stamp apart from the
  // previous click's.
  void sendPointer(Window client, int type, Point p, unsigned button, unsigned state, bool firstClick = false);
  // The client window of pid that events at p (or keys) go to; 0 when none.
  Window targetWindow(int32_t pid, const Event& e);
  // Time stamps of sent events: monotonic milliseconds; a first click is
  // placed a multiple-click interval after the previous release.
  unsigned long sentTime(bool firstClick);

  Display* dpy_;
  std::unique_ptr<KeyTyper> keys_;
  keys::Mods held_;                  // modifiers held on the system stream
  keys::Mods sentHeld_;              // modifier state of events sent to one process
  std::map<int, HeldKey> heldKeys_;  // virtual key code -> held key
  std::map<int, HeldKey> sentKeys_;
  std::set<unsigned> heldButtons_;                            // X buttons down on the system stream
  std::set<unsigned> sentButtons_;                            // X buttons down in events sent to one process
  std::map<unsigned, std::pair<double, Point>> lastRelease_;  // X button -> time and place
  std::map<unsigned, std::pair<double, int>> lastClicks_;     // X button -> first press time, clicks
  std::map<int32_t, Window> lastWindow_;                      // pid -> window its last pointer event went to
  unsigned long lastTime_ = 0, lastSentRelease_ = 0;
  unsigned numMask_ = 0;       // the modifier Num Lock sets
  bool lockSession_ = false;   // typing: savedLocks_ is read
  unsigned savedLocks_ = 0;    // locked modifiers when typing began
  unsigned changedLocks_ = 0;  // locked modifiers changed for typing
  bool planning_ = false;      // a planned text is being typed
  long timeOffset_ = 0;
};

}  // namespace db
