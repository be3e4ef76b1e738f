/*
 * Tests the parts of the window list that work on plain values, with no display opened: layer
 * choice, JSON entries and frame arithmetic, and also the wheel click rounding from
 * linux_events.h.
 */
#include "platform/x11/window_list.h"

#include <gtest/gtest.h>

#include "platform/x11/linux_events.h"
#include "platform/x11/x11_windows.h"

namespace db {
namespace {

TEST(WindowList, LayersFollowWindowTypes) {
  struct Case {
    const char* type;
    bool overrideRedirect, above;
    int layer;
  };
  // NORMAL appears three times to show the flags deciding where the type does not: 0 plain, 3 kept
  // above, 101 override-redirect.
  for (auto c : {Case{"NORMAL", false, false, 0}, Case{"DIALOG", false, false, 0},
                 Case{"NORMAL", false, true, x11::kLayerKeptAbove}, Case{"DOCK", false, false, x11::kLayerDock},
                 Case{"POPUP_MENU", true, false, x11::kLayerMenu}, Case{"COMBO", true, false, x11::kLayerMenu},
                 Case{"NORMAL", true, false, x11::kLayerMenu}, Case{"TOOLTIP", true, false, x11::kLayerTooltip}})
    EXPECT_EQ(x11::layerOf(c.type, c.overrideRedirect, c.above), c.layer) << c.type;
}

TEST(WindowList, EntriesUseTheWindowServerKeys) {
  x11::ListedWindow w;
  w.id = 0x1400007;
  w.pid = 42;
  w.bounds = {10, 20, 300, 200};
  w.title = "Notes";
  w.onScreen = true;
  auto e = x11::entryOf(w);
  // The keys are spelled out here, so a changed constant fails the test.
  EXPECT_EQ(e["kCGWindowNumber"], 0x1400007);
  EXPECT_EQ(e["kCGWindowOwnerPID"], 42);
  EXPECT_EQ(e["kCGWindowBounds"], (nlohmann::json{{"X", 10}, {"Y", 20}, {"Width", 300}, {"Height", 200}}));
  EXPECT_EQ(e["kCGWindowName"], "Notes");
  EXPECT_EQ(e["kCGWindowLayer"], 0);
  EXPECT_EQ(e["kCGWindowAlpha"], 1.0);
  w.pid.reset();
  w.title.reset();
  e = x11::entryOf(w);
  EXPECT_FALSE(e.contains("kCGWindowOwnerPID"));
  EXPECT_FALSE(e.contains("kCGWindowName"));
}

TEST(WindowList, OuterFrameAddsDecorationsAndDropsClientShadows) {
  x11::ClientWindow w;
  w.client = {100, 100, 400, 300};
  w.frame = {1, 1, 25, 1};
  // Left 100-1, top 100-25, width 400+1+1, height 300+25+1. clientRectFor undoes this for a wanted
  // outer frame.
  EXPECT_EQ(w.outer(), (Rect{99, 75, 402, 326}));
  EXPECT_EQ(x11::clientRectFor(w, Rect{0, 0, 402, 326}), (Rect{1, 25, 400, 300}));
  x11::ClientWindow csd;  // a client-side decorated window with 20-pixel shadows
  csd.client = {100, 100, 440, 340};
  csd.gtkFrame = {20, 20, 20, 20};
  // Shadows shrink the rectangle: 100+20 at the left and top, 440-40 and 340-40 in size.
  EXPECT_EQ(csd.outer(), (Rect{120, 120, 400, 300}));
  EXPECT_EQ(x11::clientRectFor(csd, csd.outer()), csd.client);
}

TEST(Scrolling, PixelsBecomeWheelClicks) {
  struct Case {
    int32_t px;
    int clicks;
  };
  // With 40 pixels a click, 59 is 1.475 and rounds to 1, while 60 is 1.5 and rounds to 2. One
  // pixel would round to 0 but still gives one click.
  for (auto c :
       {Case{0, 0}, Case{1, 1}, Case{-1, -1}, Case{40, 1}, Case{59, 1}, Case{60, 2}, Case{-120, -3}, Case{400, 10}})
    EXPECT_EQ(wheelClicks(c.px), c.clicks) << c.px;
}

}  // namespace
}  // namespace db
