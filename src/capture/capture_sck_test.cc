/*
 * Runs captureSCK against a simulated screen and checks the area it captures, the windows it
 * leaves out and how it fails. Each test builds its own SimBridge from kScene, so changes made
 * through s.sim() end with that test. Rects are in global screen points and image sizes in pixels;
 * pixelAt converts between the two.
 */
#include "capture/capture_sck.h"

#include <gtest/gtest.h>

#include "core/failure.h"
#include "platform/sim/sim_fixture.h"

namespace db {
namespace {

using sim::SimBridge;

// Two displays: a 1440 by 900 point one at scale 2 and a 1920 by 1080 one to
// its right at scale 1. The parent process (pid 77) has an ordinary window
// and a floating panel.
const char* kScene = R"({
  "displays": [{"frame": [0, 0, 1440, 900], "scale": 2}, {"frame": [1440, 0, 1920, 1080], "scale": 1}],
  "pointer": [1300, 850],
  "screen": {"parentPid": 77},
  "windowList": [
    {"id": 30, "pid": 77, "layer": 3, "title": "Panel", "bounds": [600, 750, 200, 100], "onscreen": true},
    {"id": 31, "pid": 77, "layer": 0, "title": "Host", "bounds": [900, 750, 200, 100], "onscreen": true},
    {"id": 10, "pid": 501, "layer": 0, "title": "Editor", "bounds": [100, 80, 900, 640], "onscreen": true},
    {"id": 11, "pid": 501, "layer": 0, "title": "Hidden", "bounds": [100, 80, 300, 200], "onscreen": false}
  ]
})";

// An empty result means nothing was thrown, so comparing it with a message also fails when the
// capture unexpectedly succeeds.
std::string errorOf(SimBridge& s, std::optional<uint32_t> window, std::optional<Rect> region) {
  try {
    captureSCK(s.bridge, window, region);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(CaptureSckTest, RectAndPixelSizeByModeAndRegion) {
  struct Case {
    const char* what;
    std::optional<uint32_t> window;
    std::optional<Rect> region;
    Rect rect;
    int w, h;
  };
  // At x 1437 only 3 points remain before the edge at 1440, so the whole main display is expected.
  // From 1400 to 1500 the first display's 40 points win, 80 pixels at scale 2, though 60 points
  // lie on the second. Window 10 starts at (100, 80), so a 300 by 300 region at the origin leaves
  // 200 by 220 of it.
  std::vector<Case> cases = {
      {"main display", {}, {}, {0, 0, 1440, 900}, 2880, 1800},
      {"region at scale 2", {}, Rect{100, 100, 100, 50}, {100, 100, 100, 50}, 200, 100},
      {"region outside every display", {}, Rect{5000, 5000, 10, 10}, {0, 0, 1440, 900}, 2880, 1800},
      {"overlap under 4 points", {}, Rect{1437, 100, 100, 100}, {0, 0, 1440, 900}, 2880, 1800},
      {"region over two displays", {}, Rect{1400, 100, 100, 100}, {1400, 100, 40, 100}, 80, 200},
      {"second display at scale 1", {}, Rect{1500, 100, 100, 100}, {1500, 100, 100, 100}, 100, 100},
      {"window", 10u, {}, {100, 80, 900, 640}, 1800, 1280},
      {"window cut to region", 10u, Rect{0, 0, 300, 300}, {100, 80, 200, 220}, 400, 440},
      {"window and a region beside it", 10u, Rect{2000, 0, 300, 300}, {100, 80, 900, 640}, 1800, 1280},
  };
  SimBridge s(kScene);
  for (const auto& c : cases) {
    Captured cap = captureSCK(s.bridge, c.window, c.region);
    EXPECT_EQ(cap.rect, c.rect) << c.what;
    EXPECT_EQ(cap.image.width, c.w) << c.what;
    EXPECT_EQ(cap.image.height, c.h) << c.what;
  }
}

// The point must lie inside c.rect. With 80 pixels for 40 points from x 1290, x 1301 gives column
// 11 * 80 / 40 = 22. The mask drops alpha, so only colours are compared.
uint32_t pixelAt(const Captured& c, double x, double y) {
  int px = static_cast<int>((x - c.rect.x) * c.image.width / c.rect.w);
  int py = static_cast<int>((y - c.rect.y) * c.image.height / c.rect.h);
  return reinterpret_cast<const uint32_t*>(c.image.pixels->data() + static_cast<size_t>(py) * c.image.stride)[px] &
         0xffffff;
}

TEST(CaptureSckTest, DisplayLeavesOutOnlyTheParentsFloatingWindows) {
  SimBridge s(kScene);
  Captured desk = captureSCK(s.bridge, {}, {});
  uint32_t desktop = pixelAt(desk, 1200, 100);
  uint32_t window = pixelAt(desk, 500, 400);
  // Bare desktop and the Editor window must differ in colour, or the comparisons below would prove
  // nothing.
  EXPECT_NE(desktop, window);
  EXPECT_EQ(pixelAt(desk, 700, 800), desktop);  // the panel is left out
  EXPECT_EQ(pixelAt(desk, 1000, 800), window);  // the layer-0 window is shown
  // A window capture of the panel still shows it.
  Captured panel = captureSCK(s.bridge, 30u, {});
  EXPECT_EQ(pixelAt(panel, 700, 800), window);
}

TEST(CaptureSckTest, PointerIsDrawnIn) {
  SimBridge s(kScene);
  Captured c = captureSCK(s.bridge, {}, Rect{1290, 840, 40, 40});
  EXPECT_EQ(pixelAt(c, 1301, 855), 0u);
  // With the pointer moved out of the region the same point is no longer black, so the black came
  // from the pointer.
  s.sim().pointer = {10, 10};
  EXPECT_NE(pixelAt(captureSCK(s.bridge, {}, Rect{1290, 840, 40, 40}), 1301, 855), 0u);
}

TEST(CaptureSckTest, FailureMessages) {
  SimBridge s(kScene);
  EXPECT_EQ(errorOf(s, 11u, {}), "That window isn't on screen (window 11).");
  // This id exceeds the largest signed 32-bit value, so a signed conversion would show up in the
  // message.
  EXPECT_EQ(errorOf(s, 4000000000u, {}), "That window isn't on screen (window 4000000000).");
  s.sim().captureError = "The user declined screen recording.";
  EXPECT_EQ(errorOf(s, {}, {}), "The user declined screen recording.");
  // captureError stays set from here on, so these checks also fix the precedence: a listing error
  // or a missing display is reported ahead of it.
  s.sim().contentError = "The content could not be listed.";
  EXPECT_EQ(errorOf(s, {}, {}), "The content could not be listed.");
  s.sim().contentError.reset();
  s.sim().displays.clear();
  EXPECT_EQ(errorOf(s, {}, {}), "No display to capture.");
}

TEST(CaptureSckTest, StalledCaptureTimesOutAfterTenSecondsAndLeavesLaterCapturesAlone) {
  SimBridge s(kScene);
  s.sim().captureStalls = true;
  double start = s.sim().elapsedMs();
  EXPECT_EQ(errorOf(s, {}, {}), "The screen capture took too long.");
  EXPECT_NEAR(s.sim().elapsedMs() - start, 10000, 1);
  // The late worker is let go while the next capture runs; each has its own slot.
  s.sim().captureStalls = false;
  s.sim().captureStall.release();
  Captured c = captureSCK(s.bridge, 10u, {});
  // The stalled request was for the main display, so window 10's rect shows that its late result
  // did not land here.
  EXPECT_EQ(c.rect, (Rect{100, 80, 900, 640}));
}

}  // namespace
}  // namespace db
