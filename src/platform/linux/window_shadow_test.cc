#include "platform/linux/window_shadow.h"

#include <gtest/gtest.h>

namespace db::atspi {
namespace {

constexpr double kHidden = -2147483648.0;

TEST(WindowShadow, TellsASurfaceWithAShadowFromAWindowOfItsOwnSize) {
  struct Case {
    Size surface, window;
    bool shadow;
  } cases[] = {
      {{1467, 784}, {1415, 732}, true},   // GTK 3 with a header bar, as on sway
      {{400, 300}, {400, 300}, false},    // the surface is the window
      {{401, 302}, {400, 300}, false},    // rounding
      {{400, 340}, {400, 300}, true},     // a shadow below only
      {{1467, 784}, {1500, 732}, false},  // narrower than the window: not this one
      {{900, 700}, {400, 300}, false},    // far too big for a shadow: another window
  };
  for (const auto& c : cases)
    EXPECT_EQ(holdsShadow(c.surface, c.window), c.shadow) << c.surface.w << "x" << c.surface.h;
}

TEST(WindowShadow, FindsTheWindowWhereItsTopLevelObjectsAre) {
  // The shadow is deeper below than above: the header bar starts at (26, 23).
  Rect surface{0, 0, 1467, 784};
  Size window{1415, 732};
  std::vector<Rect> children = {{26, 23, 1415, 47}, {26, 70, 1415, 685}, {kHidden, kHidden, 1, 1}, {0, 0, 0, 0}};
  EXPECT_EQ(windowInSurface(surface, window, children), (Point{26, 23}));
  // Objects that do not cover the window (a popover peeking out, content
  // with a border): the shadow is taken as even.
  EXPECT_EQ(windowInSurface(surface, window, {{40, 40, 600, 400}}), (Point{26, 26}));
  EXPECT_EQ(windowInSurface(surface, window, {}), (Point{26, 26}));
  // No shadow: the surface is the window, whatever its objects cover.
  EXPECT_EQ(windowInSurface({0, 0, 400, 300}, {400, 300}, {{10, 10, 380, 280}}), (Point{0, 0}));
}

}  // namespace
}  // namespace db::atspi
