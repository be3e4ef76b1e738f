/*
 * Checks, without a running sway, the client record made from a view and the exact command text
 * made for a placement.
 */
#include "platform/wayland/sway_desk.h"

#include <gtest/gtest.h>

namespace db::atspi {
namespace {

TEST(SwayDesk, AViewsSurfaceIsTheClientAndItsBorderTheFrame) {
  sway::View v;
  v.id = 7;
  v.pid = 70;
  v.title = "Doc";
  // The border is 2 px on the left, right and bottom and nothing on top: 102 - 100, 504 - 502, 377
  // - 375 and 75 - 75. Adding these extents to the client must give this rectangle back.
  v.frame = Rect{100, 75, 404, 302};
  v.surface = Rect{102, 75, 400, 300};
  v.scratchpad = true;
  XClient c = clientOfView(v);
  EXPECT_EQ(c.id, 7u);
  EXPECT_EQ(c.pid, 70);
  EXPECT_EQ(c.window.client, v.surface);
  EXPECT_EQ(c.frame(), v.frame);
  EXPECT_TRUE(c.hidden);
  // What toolkits report once placed at the window's origin is this window.
  EXPECT_TRUE(sameWindow(c, Rect{102, 75, 400, 300}));
}

TEST(SwayDesk, PlacementFloatsTheViewThenSizesAndMovesIt) {
  // 10.4 rounds down to 10 and 20.6 up to 21.
  EXPECT_EQ(placementCommand(5, Point{10.4, 20.6}, Size{300, 200}),
            "[con_id=5] floating enable, resize set width 300 px height 200 px, move absolute position 10 px 21 px");
  EXPECT_EQ(placementCommand(5, Point{-5, 0}, std::nullopt),
            "[con_id=5] floating enable, move absolute position -5 px 0 px");
  EXPECT_EQ(placementCommand(5, std::nullopt, Size{0, 0}),
            "[con_id=5] floating enable, resize set width 1 px height 1 px");
  EXPECT_EQ(placementCommand(5, std::nullopt, std::nullopt), "");
}

}  // namespace
}  // namespace db::atspi
