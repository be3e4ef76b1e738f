// A keyboard device of our own on a Wayland compositor
// (zwp_virtual_keyboard_manager_v1) that carries its own keymap (a US layout
// plus whatever keysyms the text at hand needs, typing_keymap.h): any
// Unicode text is typed without touching the desktop's keymap. The
// compositor sends its keys to the focused surface, as it would a real
// keyboard's. The modifier state is the keyboard's own and set explicitly:
// the compositor does not derive it from the keys.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/wayland/typing_keymap.h"

namespace db::wl {

class VirtualKeyboard {
 public:
  // Connects to the display of $WAYLAND_DISPLAY; available() tells whether
  // the compositor gave a virtual keyboard and took its keymap.
  VirtualKeyboard();
  // Releases every key still down and clears the modifiers.
  ~VirtualKeyboard();
  VirtualKeyboard(const VirtualKeyboard&) = delete;
  VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;
  bool available() const;
  // Gives the keysyms keys, handing the compositor a new keymap when one
  // had none (keys held down keep theirs).
  void prepare(const std::vector<uint32_t>& keysyms);
  // The key of a keysym, given one first when it has none; nullopt when none is free.
  std::optional<KeyStroke> strokeOf(uint32_t keysym);
  // Presses or releases an xkb keycode, then waits until the compositor has handled it.
  void key(uint32_t keycode, bool down);
  // Sets the modifiers held down (Shift, Control, Alt), when they change.
  void setModifiers(const keys::Mods& m);

 private:
  // Hands the current keymap to the compositor.
  void sendKeymap();
  struct State;
  std::unique_ptr<State> s_;
  TypingKeymap keymap_;
  std::set<uint32_t> down_;
  keys::Mods mods_;
};

}  // namespace db::wl
