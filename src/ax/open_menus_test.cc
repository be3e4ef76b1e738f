#include "ax/open_menus.h"

#include <gtest/gtest.h>

#include "ax/menu_scene_testutil.h"
#include "platform/sim/sim_fixture.h"

namespace db {
namespace {

using sim::SimBridge;
using testutil::menuScene;

TEST(OpenMenus, OpenMenusInOrderOfPrecedence) {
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

TEST(OpenMenus, MenuAroundTheFocus) {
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
