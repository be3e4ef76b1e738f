// The keymap of the bridge's virtual keyboard: a US layout (xkbcommon's
// evdev rules, as a real US keyboard would give), plus keysyms the layout
// lacks bound to its spare keys for as long as they are needed. It belongs
// to the bridge's own keyboard only: the desktop's keymap never changes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/key_table.h"

struct xkb_context;
struct xkb_keymap;

namespace db::wl {

// Where a keysym is typed: an xkb keycode (the evdev code + 8) and whether
// Shift gives the keysym's level.
struct KeyStroke {
  uint32_t keycode = 0;
  bool shift = false;
  bool operator==(const KeyStroke&) const = default;
};

class TypingKeymap {
 public:
  // Compiles the US layout; valid() is false when the keyboard data is missing.
  TypingKeymap();
  ~TypingKeymap();
  TypingKeymap(const TypingKeymap&) = delete;
  TypingKeymap& operator=(const TypingKeymap&) = delete;
  bool valid() const { return base_ != nullptr; }
  // Gives every keysym a key. Keysyms of the layout keep theirs (keypad
  // digits excepted: they take spare keys, so that no lock key decides what
  // they type); the others take spare keys, the least recently bound giving
  // way first, never a keycode in keep (keys held down). True when the
  // bindings changed, so that text() must be handed to the compositor again.
  bool bind(const std::vector<uint32_t>& keysyms, const std::set<uint32_t>& keep);
  // The key of a keysym: the layout's or a bound spare one; nullopt when it has none.
  std::optional<KeyStroke> strokeOf(uint32_t keysym) const;
  // The keymap with the current bindings, in xkb's text format.
  std::string text() const;
  // The modifier mask (the keymap's modifier indices) of a set of modifiers.
  uint32_t maskOf(const keys::Mods& m) const;
  // How many keysyms can be bound at once.
  size_t spareKeys() const { return spare_.size(); }

 private:
  void indexLayout();
  xkb_context* context_ = nullptr;
  xkb_keymap* base_ = nullptr;
  std::string baseText_;
  std::map<uint32_t, KeyStroke> layout_;  // keysym -> its key in the layout
  std::vector<uint32_t> spare_;           // keycodes the layout leaves empty
  std::map<uint32_t, uint32_t> bound_;    // spare keycode -> keysym bound to it
  std::map<uint32_t, uint64_t> boundAt_;  // spare keycode -> when it was bound (a counter)
  uint64_t clock_ = 0;
  uint32_t shiftMask_ = 0, controlMask_ = 0, altMask_ = 0;
};

}  // namespace db::wl
