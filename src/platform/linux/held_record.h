// What the bridge holds on the X server that must not outlive it: keys and
// buttons pressed through XTest, and keycodes it bound to keysyms for typing.
// The record lives in memory shared with the input guard (input_guard.h),
// which reads it once the bridge is gone, however it ended. Updates are
// lock-free atomics, safe from any thread and across the two processes.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

namespace db {

struct HeldRecord {
  std::atomic<uint32_t> keys[8];      // bit k: X keycode k is down through XTest
  std::atomic<uint32_t> buttons;      // bit b: X button b is down through XTest
  std::atomic<uint64_t> bound[256];   // keycode -> keysym the bridge bound to it (0: none)
  std::atomic<uint32_t> lockSaved;    // locked modifiers to put back, of those in lockChanged
  std::atomic<uint32_t> lockChanged;  // locked modifiers the bridge changed for typing

  // A key goes down: call before pressing it. Up: call after releasing it.
  void keyDown(unsigned keycode);
  void keyUp(unsigned keycode);
  void buttonDown(unsigned button);
  void buttonUp(unsigned button);
  // A binding is made: call before the keymap change. Gone: call after it.
  void bind(unsigned keycode, unsigned long keysym);
  void unbind(unsigned keycode);
  // Lock modifiers changed (call before changing them), and put back.
  void locksChanged(uint32_t changed, uint32_t saved);
  void locksRestored();

  std::vector<unsigned> keysDown() const;
  std::vector<unsigned> buttonsDown() const;
  std::map<unsigned, unsigned long> bindings() const;
};

// The process's record: in memory shared with the input guard once the guard
// runs, else private memory (tests, tools).
HeldRecord& heldRecord();

// Places the process's record in shared memory; call before any thread
// starts, before the guard is forked. False when it cannot.
bool shareHeldRecord();

}  // namespace db
