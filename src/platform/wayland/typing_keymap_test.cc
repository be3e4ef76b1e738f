#include "platform/wayland/typing_keymap.h"

#include <memory>

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

namespace db::wl {
namespace {

// The keymap text compiled as a compositor would, with what each stroke types.
struct Compiled {
  explicit Compiled(const std::string& text) {
    ctx = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    km = xkb_keymap_new_from_string(ctx, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  }
  ~Compiled() {
    xkb_keymap_unref(km);
    xkb_context_unref(ctx);
  }
  // The keysym the key gives with Shift held or not (0 when none).
  uint32_t typed(const KeyStroke& s, uint32_t shiftMask) const {
    xkb_state* st = xkb_state_new(km);
    xkb_state_update_mask(st, s.shift ? shiftMask : 0, 0, 0, 0, 0, 0);
    uint32_t sym = xkb_state_key_get_one_sym(st, s.keycode);
    xkb_state_unref(st);
    return sym;
  }
  xkb_context* ctx;
  xkb_keymap* km;
};

TEST(TypingKeymap, EveryKeysymTypesItselfOnceTheCompositorCompilesTheKeymap) {
  TypingKeymap map;
  ASSERT_TRUE(map.valid());
  const std::vector<uint32_t> syms = {'a',
                                      'A',
                                      '1',
                                      '!',
                                      ' ',
                                      0xFF0D /* Return */,
                                      0xFF08 /* BackSpace */,
                                      0xFFE1 /* Shift_L */,
                                      0xF6 /* odiaeresis */,
                                      0x1002713 /* check mark */,
                                      0x10065E5 /* 日 */,
                                      0x101F600 /* emoji */,
                                      0xFFB1 /* KP_1 */};
  EXPECT_TRUE(map.bind(syms, {}));
  EXPECT_FALSE(map.bind(syms, {}));  // nothing new: the compositor keeps its keymap
  Compiled c(map.text());
  ASSERT_NE(c.km, nullptr);
  uint32_t shift = map.maskOf({true, false, false});
  for (uint32_t sym : syms) {
    auto s = map.strokeOf(sym);
    ASSERT_TRUE(s) << std::hex << sym;
    EXPECT_EQ(c.typed(*s, shift), sym) << std::hex << sym;
  }
  // The US layout's own keys: 'A' is Shift on the key of 'a'; a keypad digit
  // is on a key of its own, typed without any modifier or lock.
  EXPECT_EQ(map.strokeOf('A'), (KeyStroke{map.strokeOf('a')->keycode, true}));
  EXPECT_FALSE(map.strokeOf(0xFFB1)->shift);
  EXPECT_NE(shift, 0u);
  EXPECT_NE(map.maskOf({false, true, false}), map.maskOf({false, false, true}));
}

TEST(TypingKeymap, MoreKeysymsThanSpareKeysReuseTheOldestBindingsNeverAHeldOne) {
  TypingKeymap map;
  ASSERT_TRUE(map.valid());
  ASSERT_GE(map.spareKeys(), 2u);
  map.bind({0x10065E5}, {});
  uint32_t held = map.strokeOf(0x10065E5)->keycode;
  // Enough CJK characters to fill every spare key twice over.
  for (uint32_t cp = 0x4E00; cp < 0x4E00 + 2 * map.spareKeys(); ++cp) {
    map.bind({0x1000000 + cp}, {held});
    ASSERT_TRUE(map.strokeOf(0x1000000 + cp)) << cp;
  }
  EXPECT_EQ(map.strokeOf(0x10065E5), (KeyStroke{held, false}));
  EXPECT_FALSE(map.strokeOf(0x1004E00));  // the oldest gave way
  // A text with more characters than spare keys binds what fits.
  std::vector<uint32_t> many;
  for (uint32_t cp = 0x5000; cp < 0x5000 + map.spareKeys() + 3; ++cp) many.push_back(0x1000000 + cp);
  map.bind(many, {});
  EXPECT_TRUE(map.strokeOf(many.front()));
  EXPECT_FALSE(map.strokeOf(many.back()));
  Compiled c(map.text());
  EXPECT_NE(c.km, nullptr);
}

}  // namespace
}  // namespace db::wl
