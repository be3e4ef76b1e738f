// The map from the bridge's virtual key codes (those of a US keyboard, as the
// logic posts them) to X keysyms, and from modifier flags to X modifiers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace db::keys {

// The X keysym of a virtual key code; nullopt for codes without one.
std::optional<unsigned long> keysymOfKeyCode(int keyCode);

// The keysym that types one Unicode code point: Latin-1 keysyms for U+0020
// to U+00FF, the keysyms of Return, Tab and BackSpace for their control
// characters, Unicode keysyms (0x1000000 + code point) for the rest; nullopt
// for other control characters.
std::optional<unsigned long> keysymOfCodePoint(char32_t cp);

// The keysyms that type a text, in order ("\r\n" types one Return).
std::vector<unsigned long> keysymsOfText(const std::u16string& text);

// True for the keypad keysyms a keypad types with Num Lock on (KP_0 to KP_9,
// KP_Decimal, KP_Separator): the second level of a keypad key.
bool isNumLockKeysym(unsigned long keysym);

// The X modifiers that the modifier flag bits ask for.
struct Mods {
  bool shift = false, control = false, alt = false;
  bool operator==(const Mods&) const = default;
};

// "cmd" (the primary shortcut modifier) and "ctrl" both mean Control; "alt"
// means Alt (Mod1); "fn" has no X modifier.
Mods modsOfFlags(uint64_t flags);

// The X modifier state mask of a set of modifiers.
unsigned stateMask(const Mods& m);

}  // namespace db::keys
