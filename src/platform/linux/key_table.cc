/*
 * Turns what the logic posts into X terms: virtual key codes and text become keysyms, and modifier
 * flags become a modifier set and then a state mask. Key codes go through a fixed table, while
 * text is decoded from UTF-16 to code points, each of which is computed into a keysym. Input
 * without a keysym gives nullopt, or is dropped when it is part of a text. No function changes any
 * shared state, so calls can come in any order.
 */
#include "platform/linux/key_table.h"

#include <map>

#include "platform/events.h"

#include <X11/X.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace db::keys {

namespace {

// Virtual key codes of a US (ANSI) keyboard and their keysyms.
const std::map<int, unsigned long>& table() {
  // Built on the first call and then only read; C++ makes that first initialization thread-safe.
  // Codes absent from the list, such as 10, have no keysym.
  static const std::map<int, unsigned long> t = {
      {0, XK_a},
      {1, XK_s},
      {2, XK_d},
      {3, XK_f},
      {4, XK_h},
      {5, XK_g},
      {6, XK_z},
      {7, XK_x},
      {8, XK_c},
      {9, XK_v},
      {11, XK_b},
      {12, XK_q},
      {13, XK_w},
      {14, XK_e},
      {15, XK_r},
      {16, XK_y},
      {17, XK_t},
      {18, XK_1},
      {19, XK_2},
      {20, XK_3},
      {21, XK_4},
      {22, XK_6},
      {23, XK_5},
      {24, XK_equal},
      {25, XK_9},
      {26, XK_7},
      {27, XK_minus},
      {28, XK_8},
      {29, XK_0},
      {30, XK_bracketright},
      {31, XK_o},
      {32, XK_u},
      {33, XK_bracketleft},
      {34, XK_i},
      {35, XK_p},
      {36, XK_Return},
      {37, XK_l},
      {38, XK_j},
      {39, XK_apostrophe},
      {40, XK_k},
      {41, XK_semicolon},
      {42, XK_backslash},
      {43, XK_comma},
      {44, XK_slash},
      {45, XK_n},
      {46, XK_m},
      {47, XK_period},
      {48, XK_Tab},
      {49, XK_space},
      {50, XK_grave},
      {51, XK_BackSpace},
      {53, XK_Escape},
      {54, XK_Control_R},
      {55, XK_Control_L},
      {56, XK_Shift_L},
      {57, XK_Caps_Lock},
      {58, XK_Alt_L},
      {59, XK_Control_L},
      {60, XK_Shift_R},
      {61, XK_Alt_R},
      {62, XK_Control_R},
      {64, XK_F17},
      {65, XK_KP_Decimal},
      {67, XK_KP_Multiply},
      {69, XK_KP_Add},
      {71, XK_Clear},
      {72, XF86XK_AudioRaiseVolume},
      {73, XF86XK_AudioLowerVolume},
      {74, XF86XK_AudioMute},
      {75, XK_KP_Divide},
      {76, XK_KP_Enter},
      {78, XK_KP_Subtract},
      {79, XK_F18},
      {80, XK_F19},
      {81, XK_KP_Equal},
      {82, XK_KP_0},
      {83, XK_KP_1},
      {84, XK_KP_2},
      {85, XK_KP_3},
      {86, XK_KP_4},
      {87, XK_KP_5},
      {88, XK_KP_6},
      {89, XK_KP_7},
      {90, XK_F20},
      {91, XK_KP_8},
      {92, XK_KP_9},
      {96, XK_F5},
      {97, XK_F6},
      {98, XK_F7},
      {99, XK_F3},
      {100, XK_F8},
      {101, XK_F9},
      {103, XK_F11},
      {105, XK_F13},
      {106, XK_F16},
      {107, XK_F14},
      {109, XK_F10},
      {111, XK_F12},
      {113, XK_F15},
      {114, XK_Insert},
      {115, XK_Home},
      {116, XK_Page_Up},
      {117, XK_Delete},
      {118, XK_F4},
      {119, XK_End},
      {120, XK_F2},
      {121, XK_Page_Down},
      {122, XK_F1},
      {123, XK_Left},
      {124, XK_Right},
      {125, XK_Down},
      {126, XK_Up},
  };
  return t;
}

}  // namespace

std::optional<unsigned long> keysymOfKeyCode(int keyCode) {
  // Uses find, since an unknown code must give nullopt and not a made-up keysym.
  auto it = table().find(keyCode);
  if (it == table().end()) return std::nullopt;
  return it->second;
}

std::optional<unsigned long> keysymOfCodePoint(char32_t cp) {
  switch (cp) {
    case '\n':
    case '\r':
      return XK_Return;
    case '\t':
      return XK_Tab;
    case '\b':
      return XK_BackSpace;
    case 0x1B:
      return XK_Escape;
    // Must be handled here: the range check below starts its second gap at 0x80 and would let 0x7F
    // through as a Latin-1 keysym.
    case 0x7F:
      return XK_Delete;
    default:
      break;
  }
  // Rejects the control characters not handled above, values past the end of Unicode, and
  // surrogates, which are halves of a pair and not characters.
  if (cp < 0x20 || (cp >= 0x80 && cp < 0xA0) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  // Latin-1 keysyms equal their code points: U+00E9 gives 0xE9.
  if (cp <= 0xFF) return static_cast<unsigned long>(cp);
  // For example, U+20AC gives 0x10020AC.
  return 0x1000000ul + cp;
}

std::vector<unsigned long> keysymsOfText(const std::u16string& text) {
  std::vector<unsigned long> out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // The length is checked before the next unit is read. A surrogate without its partner stays as
    // it is, and keysymOfCodePoint rejects it.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;  // a carriage return and newline make one line break
    }
    // Characters without a keysym are skipped, so the result can be shorter than the text and its
    // indexes need not match.
    if (auto ks = keysymOfCodePoint(cp)) out.push_back(*ks);
  }
  return out;
}

bool isNumLockKeysym(unsigned long ks) {
  return (ks >= XK_KP_0 && ks <= XK_KP_9) || ks == XK_KP_Decimal || ks == XK_KP_Separator;
}

Mods modsOfFlags(uint64_t flags) {
  Mods m;
  m.shift = flags & kCGEventFlagMaskShift;
  // Either flag, or both together, gives one Control.
  m.control = flags & (kCGEventFlagMaskControl | kCGEventFlagMaskCommand);
  m.alt = flags & kCGEventFlagMaskAlternate;
  return m;
}

unsigned stateMask(const Mods& m) {
  // Shift with Control gives 1 | 4 = 5.
  return (m.shift ? ShiftMask : 0) | (m.control ? ControlMask : 0) | (m.alt ? Mod1Mask : 0);
}

}  // namespace db::keys
