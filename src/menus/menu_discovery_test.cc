/*
 * Tests title normalisation, shortcut text and menu records. The first two tests run tables of
 * inputs with their expected text, and the last reads the shared menu scene; wherever elements are
 * needed, a simulated bridge supplies them.
 */
#include "menus/menu_discovery.h"

#include <gtest/gtest.h>

#include "ax/menu_scene_testutil.h"
#include "platform/sim/sim_fixture.h"

namespace db {
namespace {

using sim::SimBridge;
using testutil::menuScene;

TEST(MenuDiscovery, NormTitle) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Export\u2026", "export"},
      {"Export...", "export"},
      {"EXPORT", "export"},
      {"Find....", "find."},
      {"  Save As\u2026\t", "save as"},
      {"\u00C9DITER", "\u00E9diter"},
      {"STRASSE \u0130", "strasse i\u0307"},
      {"Line\n", "line\n"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normTitle(c.in), c.out) << c.in;
}

// A menu item with the given shortcut attributes.
json item(const std::string& id, const json& attrs) {
  // The id doubles as the title, so one string both finds the element and labels it.
  return {{"id", id}, {"role", "AXMenuItem"}, {"title", id}, {"attrs", attrs}};
}

TEST(MenuDiscovery, ShortcutText) {
  struct Case {
    json attrs;
    const char* keys;
  };
  // Modifiers 12 and 15 contain bit 8 and so lack cmd, while 7 has all the other bits. Glyphs 111
  // and 122 are the ends of the function key range and 123 lies just past it. A blank character
  // falls through to the glyph, and without a usable glyph the text is empty.
  const Case cases[] = {
      {{{"AXMenuItemCmdChar", "S"}, {"AXMenuItemCmdModifiers", 1}}, "cmd+shift+s"},
      {{{"AXMenuItemCmdChar", "S"}, {"AXMenuItemCmdModifiers", 0}}, "cmd+s"},
      {{{"AXMenuItemCmdChar", "S"}, {"AXMenuItemCmdModifiers", 12}}, "ctrl+s"},
      {{{"AXMenuItemCmdChar", "S"}, {"AXMenuItemCmdModifiers", 15}}, "ctrl+alt+shift+s"},
      {{{"AXMenuItemCmdChar", "Z"}, {"AXMenuItemCmdModifiers", 7}}, "cmd+ctrl+alt+shift+z"},
      {{{"AXMenuItemCmdChar", "S"}}, "cmd+s"},
      {{{"AXMenuItemCmdChar", ""}, {"AXMenuItemCmdGlyph", 27}, {"AXMenuItemCmdModifiers", 2}}, "cmd+alt+esc"},
      {{{"AXMenuItemCmdGlyph", 115}, {"AXMenuItemCmdModifiers", 3}}, "f5"},
      {{{"AXMenuItemCmdGlyph", 111}}, "f1"},
      {{{"AXMenuItemCmdGlyph", 122}}, "f12"},
      {{{"AXMenuItemCmdGlyph", 123}}, ""},
      {{{"AXMenuItemCmdGlyph", 2}}, "cmd+tab"},
      {{{"AXMenuItemCmdGlyph", 11}, {"AXMenuItemCmdModifiers", 8}}, "return"},
      {{{"AXMenuItemCmdGlyph", 23}}, "cmd+delete"},
      {{{"AXMenuItemCmdChar", " "}, {"AXMenuItemCmdGlyph", 27}}, "cmd+esc"},
      {{{"AXMenuItemCmdChar", " "}}, ""},
      {{{"AXMenuItemCmdGlyph", 99}}, ""},
      {json::object(), ""},
      {{{"AXMenuItemCmdChar", "\u00C9"}, {"AXMenuItemCmdModifiers", 0}}, "cmd+\u00E9"},
  };
  int i = 0;
  json items = json::array();
  // Ids follow the order of the table, i0, i1 and so on; the second loop counts again from 0 to
  // pair each element with its case.
  for (const auto& c : cases) items.push_back(item("i" + std::to_string(i++), c.attrs));
  // All cases share one simulated window. The items sit directly in it, since shortcut reads only
  // the item's own attributes.
  SimBridge s(json{{"apps", {{{"pid", 7}, {"windows", {{{"role", "AXWindow"}, {"children", items}}}}}}}});
  i = 0;
  for (const auto& c : cases) {
    // The attributes are printed on failure, because the table cases have no names.
    EXPECT_EQ(shortcut(s.bridge, s.sim().elementOf("i" + std::to_string(i))), c.keys) << c.attrs.dump();
    ++i;
  }
}

TEST(MenuDiscovery, ItemsAndRecords) {
  SimBridge s(menuScene());
  Bridge& b = s.bridge;
  auto fileMenu = menuOf(b, s.sim().elementOf("file"));
  // ASSERT ends the test here if there is no menu, as fileMenu is dereferenced further down.
  ASSERT_EQ(fileMenu, s.sim().elementOf("file-menu"));
  EXPECT_EQ(menuOf(b, s.sim().elementOf("recent")), s.sim().elementOf("recent-menu"));
  // An item without a menu and a missing item both give nullopt.
  EXPECT_EQ(menuOf(b, s.sim().elementOf("edit")), std::nullopt);
  EXPECT_EQ(menuOf(b, std::nullopt), std::nullopt);
  std::vector<Element> items = menuItems(b, *fileMenu);
  EXPECT_EQ(items.size(), 5u);  // the separator stays, the static text does not
  EXPECT_EQ(menuItems(b, s.sim().elementOf("bar")).size(), 3u);
  // Five items give four records, because the untitled separator is dropped. Comparing whole
  // objects also proves that flags which do not apply are absent and not false.
  EXPECT_EQ(describeMenuItems(b, items), json::parse(R"([
    {"label": "Copy", "disabled": true, "keys": "cmd+c"},
    {"label": "Recent", "submenu": true},
    {"label": "Wrap", "checked": true},
    {"label": "Plain"}])"));
}

}  // namespace
}  // namespace db
