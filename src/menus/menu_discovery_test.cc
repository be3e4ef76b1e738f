#include "menus/menu_discovery.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_fixture.h"

namespace db {
namespace {

using sim::SimBridge;

TEST(MenuDiscovery, NormTitle) {
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"Export\u2026", "export"}, {"Export...", "export"}, {"EXPORT", "export"}, {"Find....", "find."},
      {"  Save As\u2026\t", "save as"}, {"\u00C9DITER", "\u00E9diter"}, {"STRASSE \u0130", "strasse i\u0307"},
      {"Line\n", "line\n"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normTitle(c.in), c.out) << c.in;
}

// A menu item with the given shortcut attributes.
json item(const std::string& id, const json& attrs) {
  return {{"id", id}, {"role", "AXMenuItem"}, {"title", id}, {"attrs", attrs}};
}

TEST(MenuDiscovery, ShortcutText) {
  struct Case { json attrs; const char* keys; };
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
  for (const auto& c : cases) items.push_back(item("i" + std::to_string(i++), c.attrs));
  SimBridge s(json{{"apps", {{{"pid", 7}, {"windows", {{{"role", "AXWindow"}, {"children", items}}}}}}}});
  i = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(shortcut(s.bridge, s.sim().elementOf("i" + std::to_string(i))), c.keys) << c.attrs.dump();
    ++i;
  }
}

// App 7: window with a text field; menu bar Apple, File (Copy..., selectable),
// Edit; File's menu holds a separator, a disabled Copy cmd+c, Recent with a
// submenu and a checked Wrap.
json menuScene() {
  return json::parse(R"({"apps": [{"pid": 7,
    "windows": [{"id": "win", "role": "AXWindow", "children": [{"id": "field", "role": "AXTextField"}]}],
    "menuBar": {"id": "bar", "role": "AXMenuBar", "children": [
      {"id": "apple", "role": "AXMenuBarItem", "title": "Apple"},
      {"id": "file", "role": "AXMenuBarItem", "title": "File", "children": [
        {"id": "file-menu", "role": "AXMenu", "children": [
          {"id": "sep", "role": "AXMenuItem", "title": ""},
          {"id": "copy", "role": "AXMenuItem", "title": "Copy", "enabled": false,
           "attrs": {"AXMenuItemCmdChar": "C", "AXMenuItemCmdModifiers": 0}},
          {"id": "recent", "role": "AXMenuItem", "title": "Recent", "enabled": true, "children": [
            {"role": "AXStaticText"}, {"id": "recent-menu", "role": "AXMenu", "children": [
              {"id": "doc", "role": "AXMenuItem", "title": "Doc"}]}]},
          {"id": "wrap", "role": "AXMenuItem", "title": "Wrap", "attrs": {"AXMenuItemMarkChar": "\u2713"}},
          {"id": "nomark", "role": "AXMenuItem", "title": "Plain", "attrs": {"AXMenuItemMarkChar": ""}},
          {"id": "text", "role": "AXStaticText", "title": "Not an item"}]}]},
      {"id": "edit", "role": "AXMenuBarItem", "title": "Edit"}]},
    "focusedElement": "field"}]})");
}

TEST(MenuDiscovery, ItemsAndRecords) {
  SimBridge s(menuScene());
  Bridge& b = s.bridge;
  auto fileMenu = menuOf(b, s.sim().elementOf("file"));
  ASSERT_EQ(fileMenu, s.sim().elementOf("file-menu"));
  EXPECT_EQ(menuOf(b, s.sim().elementOf("recent")), s.sim().elementOf("recent-menu"));
  EXPECT_EQ(menuOf(b, s.sim().elementOf("edit")), std::nullopt);
  EXPECT_EQ(menuOf(b, std::nullopt), std::nullopt);
  std::vector<Element> items = menuItems(b, *fileMenu);
  EXPECT_EQ(items.size(), 5u);  // the separator stays, the static text does not
  EXPECT_EQ(menuItems(b, s.sim().elementOf("bar")).size(), 3u);
  EXPECT_EQ(describeMenuItems(b, items), json::parse(R"([
    {"label": "Copy", "disabled": true, "keys": "cmd+c"},
    {"label": "Recent", "submenu": true},
    {"label": "Wrap", "checked": true},
    {"label": "Plain"}])"));
}

TEST(MenuDiscovery, OpenMenusInOrderOfPrecedence) {
  SimBridge s(menuScene());
  Bridge& b = s.bridge;
  auto open = [&] { return openMenus(b, 7); };
  // Nothing open, focus in a text field of the window.
  EXPECT_TRUE(open().empty());
  // A selected menu-bar item: its menu. A selected item without a menu is passed over.
  s.sim().node("edit").attrs["AXSelected"] = true;
  EXPECT_TRUE(open().empty());
  s.sim().node("file").attrs["AXSelected"] = true;
  EXPECT_EQ(open(), std::vector<Element>{s.sim().elementOf("file-menu")});
  // Context menus win over the menu bar.
  s.sim().app(7).contextMenus.push_back(s.sim().addNode(7, {{"id", "ctx1"}, {"role", "AXMenu"}}, ""));
  s.sim().app(7).contextMenus.push_back(s.sim().addNode(7, {{"id", "ctx2"}, {"role", "AXMenu"}}, ""));
  EXPECT_EQ(open(), (std::vector<Element>{s.sim().elementOf("ctx1"), s.sim().elementOf("ctx2")}));
}

TEST(MenuDiscovery, MenuAroundTheFocus) {
  SimBridge s(menuScene());
  Bridge& b = s.bridge;
  // Focus on an item of a submenu: the outermost menu below the menu bar.
  s.sim().app(7).focusedElement = "doc";
  EXPECT_EQ(openMenus(b, 7), std::vector<Element>{s.sim().elementOf("file-menu")});
  // Only twelve elements are examined: a menu thirteen levels up is not found.
  std::string parent = "recent-menu";
  for (int i = 0; i < 11; ++i) parent = s.sim().addNode(7, {{"role", "AXGroup"}}, parent);
  s.sim().node("recent-menu").children.clear();
  s.sim().app(7).focusedElement = parent;
  EXPECT_EQ(openMenus(b, 7), std::vector<Element>{s.sim().elementOf("recent-menu")});
  std::string deeper = s.sim().addNode(7, {{"role", "AXGroup"}}, parent);
  s.sim().app(7).focusedElement = deeper;
  int before = s.sim().reads["n:" + parent];
  EXPECT_TRUE(openMenus(b, 7).empty());
  EXPECT_EQ(s.sim().reads["n:" + parent], before + 2);  // role and parent; never the twelfth's parent
  EXPECT_EQ(s.sim().reads["n:recent-menu"], 3);
}

}  // namespace
}  // namespace db
