/*
 * Checks the key code table, the decoding of text to keysyms and the modifier mapping against the
 * constants of the X headers. The functions are pure, so the tests need no X server.
 */
#include "platform/linux/key_table.h"

#include <gtest/gtest.h>

#include "platform/events.h"

#include <X11/X.h>
#include <X11/keysym.h>

namespace db::keys {
namespace {

TEST(KeyTable, MapsVirtualKeyCodesToKeysyms) {
  struct Case {
    int code;
    unsigned long keysym;
  };
  // A sample from letters, editing keys, function keys, arrows, keypad and modifiers; the code is
  // printed on failure to tell which case broke.
  for (auto c :
       {Case{0, XK_a},      Case{11, XK_b},         Case{29, XK_0},      Case{36, XK_Return},   Case{48, XK_Tab},
        Case{49, XK_space}, Case{51, XK_BackSpace}, Case{53, XK_Escape}, Case{117, XK_Delete},  Case{122, XK_F1},
        Case{111, XK_F12},  Case{115, XK_Home},     Case{119, XK_End},   Case{116, XK_Page_Up}, Case{121, XK_Page_Down},
        Case{123, XK_Left}, Case{126, XK_Up},       Case{83, XK_KP_1},   Case{76, XK_KP_Enter}, Case{55, XK_Control_L}})
    EXPECT_EQ(keysymOfKeyCode(c.code), c.keysym) << c.code;
  // A gap inside the table, a negative code and one far past its end must all give nullopt.
  EXPECT_EQ(keysymOfKeyCode(10), std::nullopt);
  EXPECT_EQ(keysymOfKeyCode(-1), std::nullopt);
  EXPECT_EQ(keysymOfKeyCode(70000), std::nullopt);
}

TEST(KeyTable, TypesTextAsKeysyms) {
  // Capitals keep their own keysym: Shift is chosen later, from the keyboard map.
  EXPECT_EQ(keysymsOfText(u"Ab!"), (std::vector<unsigned long>{XK_A, XK_b, XK_exclam}));
  EXPECT_EQ(keysymsOfText(u"\u00e9"), (std::vector<unsigned long>{XK_eacute}));
  EXPECT_EQ(keysymsOfText(u"\u20ac"), (std::vector<unsigned long>{0x10020ac}));
  // A surrogate pair must come out as one keysym, not two.
  EXPECT_EQ(keysymsOfText(u"\U0001F600"), (std::vector<unsigned long>{0x101F600}));
  EXPECT_EQ(keysymsOfText(u"\r\n"), (std::vector<unsigned long>{XK_Return}));
  EXPECT_EQ(keysymsOfText(u"a\nb\t"), (std::vector<unsigned long>{XK_a, XK_Return, XK_b, XK_Tab}));
  // A lone surrogate and other control characters type nothing.
  EXPECT_EQ(keysymsOfText(u"\xD83D"
                          u"x\x01"),
            (std::vector<unsigned long>{XK_x}));
}

TEST(KeyTable, CmdIsControl) {
  EXPECT_EQ(modsOfFlags(kCGEventFlagMaskCommand), (Mods{false, true, false}));
  EXPECT_EQ(modsOfFlags(kCGEventFlagMaskControl | kCGEventFlagMaskShift), (Mods{true, true, false}));
  // Fn adds nothing to the result.
  EXPECT_EQ(modsOfFlags(kCGEventFlagMaskAlternate | kCGEventFlagMaskSecondaryFn), (Mods{false, false, true}));
  EXPECT_EQ(stateMask(modsOfFlags(kCGEventFlagMaskCommand | kCGEventFlagMaskShift)), unsigned(ControlMask | ShiftMask));
}

}  // namespace
}  // namespace db::keys
