/*
 * Checks where background requests are aimed and when they are refused. Refusals go through run()
 * as whole requests, which also shows that no target is kept, no event is sent and nothing on the
 * desktop changes. Targeting tests call prepareBackground directly and compare the pid, window and
 * point it returns. All of them start from bgScene(), where overlapping windows make the answer
 * depend on stacking order, owner, title and size.
 */
#include "windows/background_target.h"

#include <gtest/gtest.h>

#include "core/failure.h"
#include "platform/sim/sim_fixture.h"

namespace db {
namespace {

using sim::SimBridge;

// Notes (501) has its document window 11 with, above it, a floating panel
// 31, a small untitled window 32 and a large titled window 33; Terminal
// (502) is in front and covers the top-left corner. Window 12 is off
// screen, 13 has no bounds, 14 no on-screen flag, 15 no width, 16 a
// malformed owner.
json bgScene() {
  // The windowList runs from front to back, so the order of entries decides which window is found
  // first at a point. Bounds are x, y, width, height: window 11 covers x 100 to 1100 and y 100 to
  // 800.
  return json::parse(R"({
    "frontmost": 502,
    "apps": [
      {"pid": 501, "name": "Notes", "windows": [
        {"id": "doc", "role": "AXWindow", "title": "Doc", "windowNumber": 11}
      ]},
      {"pid": 502, "name": "Terminal"},
      {"pid": 503, "name": "Secret", "hidden": true},
      {"pid": 504, "name": "Gone", "terminated": true}
    ],
    "windowList": [
      {"id": 21, "pid": 502, "layer": 0, "title": "shell", "bounds": [0, 0, 800, 600], "onscreen": true},
      {"id": 31, "pid": 501, "layer": 3, "title": "Inspector", "bounds": [200, 200, 100, 100], "onscreen": true},
      {"id": 32, "pid": 501, "layer": 0, "bounds": [300, 650, 300, 100], "onscreen": true},
      {"id": 33, "pid": 501, "layer": 0, "title": "Big", "bounds": [900, 600, 1200, 800], "onscreen": true},
      {"id": 11, "pid": 501, "layer": 0, "title": "Doc", "bounds": [100, 100, 1000, 700], "onscreen": true},
      {"id": 12, "pid": 501, "layer": 0, "bounds": [100, 100, 500, 500], "onscreen": false},
      {"id": 13, "pid": 501, "layer": 0, "onscreen": true},
      {"id": 14, "pid": 501, "layer": 0, "bounds": [100, 100, 500, 500]},
      {"id": 15, "pid": 501, "layer": 0, "bounds": [300, 300, 0, 200], "onscreen": true},
      {"id": 16, "pid": "501", "layer": 0, "bounds": [100, 100, 500, 500], "onscreen": true}
    ]
  })");
}

// The point goes in as top-level x and y, beside front; without one, both keys are left out and
// the target must come from the window.
json bgRequest(const std::string& cmd, json front, std::optional<Point> p = std::nullopt) {
  json r = {{"cmd", cmd}, {"background", true}, {"front", std::move(front)}};
  if (p) r["x"] = p->x, r["y"] = p->y;
  return r;
}

// Checking stops at the first failure: the pid, the app's state, the window, the keyboard focus,
// then the point. Pid 503 with window 99 breaks two rules and must report the hidden app, not the
// missing window.
TEST(BackgroundTarget, EveryRefusalInItsOrder) {
  struct Case {
    json request;
    const char* error;
  };
  // This is the centre of window 11, so it is a valid point and the rows using it fail for another
  // reason.
  Point in{600, 450};
  // Pid 0.9 is refused before it is cut to a whole number. Window 21 exists but belongs to 502, so
  // for 501 it counts as gone. Window 13 passes the on-screen check but has no bounds to take a
  // centre from. Window 15 has zero width, so even its own centre (300, 400) is outside it, and x
  // 1100 is just past window 11 because the right edge is excluded. Numbers out of range give a
  // plain error without the NEEDS_FRONT prefix.
  const Case cases[] = {
      {bgRequest("click", json::object(), in), "NEEDS_FRONT:no app named"},
      {bgRequest("click", {{"pid", "abc"}}, in), "NEEDS_FRONT:no app named"},
      {bgRequest("click", {{"pid", 0}}, in), "NEEDS_FRONT:no app named"},
      {bgRequest("click", {{"pid", 0.9}}, in), "NEEDS_FRONT:no app named"},
      {bgRequest("type", {{"pid", -3}}), "NEEDS_FRONT:no app named"},
      {bgRequest("click", {{"pid", 777}}, in), "NEEDS_FRONT:app is not running"},
      {bgRequest("click", {{"pid", 504}}, in), "NEEDS_FRONT:app is not running"},
      {bgRequest("click", {{"pid", 503}, {"windowId", 99}}, in), "NEEDS_FRONT:app is hidden"},
      {bgRequest("openMenu", {{"pid", 501}}), "NEEDS_FRONT:menu bar belongs to the front app"},
      {bgRequest("click", {{"pid", 501}, {"windowId", 99}}, in), "NEEDS_FRONT:window is gone"},
      {bgRequest("click", {{"pid", 501}, {"windowId", 21}}, in), "NEEDS_FRONT:window is gone"},
      {bgRequest("key", {{"pid", 501}, {"windowId", 16}}), "NEEDS_FRONT:window is gone"},
      {bgRequest("click", {{"pid", 501}, {"windowId", 12}}, in), "NEEDS_FRONT:window is not on screen"},
      {bgRequest("type", {{"pid", 501}, {"windowId", 14}}), "NEEDS_FRONT:window is not on screen"},
      {bgRequest("type", {{"pid", 501}, {"windowId", 32}}), "NEEDS_FRONT:keys would go to another window of the app"},
      {bgRequest("scroll", {{"pid", 501}}), "NEEDS_FRONT:no point and no window"},
      {bgRequest("scroll", {{"pid", 501}, {"windowId", 13}}), "NEEDS_FRONT:no point and no window"},
      {bgRequest("drag", {{"pid", 501}, {"windowId", 15}}), "NEEDS_FRONT:point is outside the window"},
      {bgRequest("click", {{"pid", 501}, {"windowId", 11}}, Point{1100, 450}),
       "NEEDS_FRONT:point is outside the window"},
      {bgRequest("hold", {{"pid", 501}}, Point{50, 50}), "NEEDS_FRONT:no window of the app at that point"},
      {bgRequest("click", {{"pid", 501}}, Point{1300, 50}), "NEEDS_FRONT:no window of the app at that point"},
      {bgRequest("click", {{"pid", 1e12}}, in), "pid out of range"},
      {bgRequest("click", {{"pid", 501}, {"windowId", -2}}, in), "windowId out of range"},
  };
  for (const auto& c : cases) {
    SimBridge s(bgScene());
    EXPECT_EQ(s.run(c.request), (json{{"id", nullptr}, {"ok", false}, {"error", c.error}})) << c.request;
    // A refused request must leave no target behind on the bridge.
    EXPECT_FALSE(s.bridge.bgTarget) << c.request;
    EXPECT_TRUE(s.sim().events.empty()) << c.request;
    // Nothing is activated, unhidden or raised.
    EXPECT_TRUE(s.sim().axLog.empty()) << c.request;
    EXPECT_EQ(s.sim().app(503).info.hidden, true);
    // Refusals come at once; background mode does not wait for the desktop to change.
    EXPECT_EQ(s.sim().elapsedMs(), 0) << c.request;
  }
}

TEST(BackgroundTarget, ADialogBlocksOnlyANamedWindow) {
  json scene = bgScene();
  // The dialog is added to the app's own windows and not to windowList, so it is found through the
  // app and not by its place on screen.
  scene["apps"][0]["windows"].push_back(
      {{"id", "dlg"}, {"role", "AXWindow"}, {"title", "Print"}, {"modal", true}, {"windowNumber", 40}});
  SimBridge s(scene);
  EXPECT_EQ(s.run(bgRequest("type", {{"pid", 501}, {"windowId", 11}}))["error"], "BLOCKED_BY_DIALOG:11:40:Print");
  // With no windowId there is no window for the dialog to block, so the same app and command get a
  // target.
  auto t = prepareBackground(s.bridge, {{"pid", 501}}, "type", std::nullopt);
  EXPECT_EQ(t.pid, 501);
}

// The fields match those of BgTarget, and empty braces in a row stand for no window or no point.
struct Target {
  int32_t pid;
  std::optional<uint32_t> windowId;
  std::optional<Point> point;
};

void expectTarget(const BgTarget& got, const Target& want, const std::string& what) {
  EXPECT_EQ(got.pid, want.pid) << what;
  EXPECT_EQ(got.windowId, want.windowId) << what;
  EXPECT_EQ(got.point, want.point) << what;
}

TEST(BackgroundTarget, KeyboardAndMenuTargetsCarryNoPoint) {
  json scene = bgScene();
  // openMenu is accepted only for the front app, so 501 has to be in front here.
  scene["frontmost"] = 501;
  SimBridge s(scene);
  // A real point is passed in on purpose: menu and keyboard targets must drop it.
  Point p{600, 450};
  // The menu bar is the front app's: the window is not looked up at all.
  expectTarget(prepareBackground(s.bridge, {{"pid", 501}, {"windowId", 99}}, "openMenu", p), {501, 99u, {}},
               "openMenu");
  expectTarget(prepareBackground(s.bridge, {{"pid", 501}}, "openMenu", p), {501, {}, {}}, "openMenu");
  expectTarget(prepareBackground(s.bridge, {{"pid", 501}, {"windowId", 11}}, "type", p), {501, 11u, {}}, "type");
  // A pid given as text is read as a number and cut to a whole one, so "501.7" means 501.
  expectTarget(prepareBackground(s.bridge, {{"pid", "501.7"}}, "key", p), {501, {}, {}}, "key");
  // No readable focused window: the keys are allowed.
  s.sim().app(501).focusedWindow = "";
  // Window 32 is refused for keys while window 11 has the focus; with no focused window to compare
  // against, the same request passes.
  expectTarget(prepareBackground(s.bridge, {{"pid", 501}, {"windowId", 32}}, "key", {}), {501, 32u, {}}, "key");
}

TEST(BackgroundTarget, PointerTargetsChooseTheWindowUnderThePoint) {
  struct Case {
    std::string cmd;
    json front;
    std::optional<Point> point;
    Target want;
  };
  // The point (250, 250) is inside panel 31, which wins by its layer although it has a title. At
  // (450, 700) window 32 is untitled and 300 wide, under the 900 limit, so it wins too. At (1000,
  // 700) window 33 lies on top but has a title, so 11 stays. For window 13 the windows found are
  // 11 and then 33, both titled, so 13 is kept.
  const Case cases[] = {
      // The centre of the window when there is no point.
      {"scroll", {{"pid", 501}, {"windowId", 11}}, {}, {501, 11u, Point{600, 450}}},
      // No window named: the application's window under the point.
      {"click", {{"pid", 501}}, Point{600, 450}, {501, 11u, Point{600, 450}}},
      {"move", {{"pid", 501}}, Point{250, 250}, {501, 31u, Point{250, 250}}},
      // Another application's window covering the point is not looked at.
      {"click", {{"pid", 501}, {"windowId", 11}}, Point{150, 150}, {501, 11u, Point{150, 150}}},
      // Above the named window: a panel and a small untitled window take the
      // events, a large titled one does not.
      {"click", {{"pid", 501}, {"windowId", 11}}, Point{250, 250}, {501, 31u, Point{250, 250}}},
      {"drag", {{"pid", 501}, {"windowId", 11}}, Point{450, 700}, {501, 32u, Point{450, 700}}},
      {"click", {{"pid", 501}, {"windowId", 11}}, Point{1000, 700}, {501, 11u, Point{1000, 700}}},
      // A window without bounds: any point, and the named window stays.
      {"stroke", {{"pid", 501}, {"windowId", 13}}, Point{600, 450}, {501, 13u, Point{600, 450}}},
      {"hold", {{"pid", 501}, {"windowId", 13}}, Point{1300, 850}, {501, 13u, Point{1300, 850}}},
  };
  for (const auto& c : cases) {
    SimBridge s(bgScene());
    // The command and front object are added to the failure text, since several rows share a
    // command.
    expectTarget(prepareBackground(s.bridge, c.front, c.cmd, c.point), c.want, c.cmd + " " + c.front.dump());
  }
}

TEST(BackgroundTarget, SmallMeansNarrowerThan900OrLowerThan600) {
  struct Case {
    double w, h;
    bool taken;
  };
  // One small side is enough: 899 by 2000 counts as small despite its height. Both limits are
  // exclusive, so 900 by 600 is already large.
  for (Case c : {Case{899, 2000, true}, Case{2000, 599, true}, Case{900, 600, false}}) {
    json scene = bgScene();
    // Index 2 is window 32, so this line depends on the order of bgScene's windowList.
    scene["windowList"][2]["bounds"] = {300, 650, c.w, c.h};
    SimBridge s(scene);
    // The point lies inside window 32 at all three sizes and inside window 11, so only the size
    // decides.
    auto t = prepareBackground(s.bridge, {{"pid", 501}, {"windowId", 11}}, "click", Point{450, 700});
    EXPECT_EQ(t.windowId, c.taken ? 32u : 11u) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace db
