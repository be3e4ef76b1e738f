/*
 * Drives the inventory commands through the simulated bridge: a JSON scene goes in, a command is
 * run, and the whole reply is compared. "apps" is checked for which applications and windows it
 * lists, for the moment at which the front application is read, and for hidden applications.
 * "perms" and "requestPerms" are checked for their reply and for the requests they leave in the
 * simulated accessibility log.
 */
#include "windows/inventory.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_fixture.h"

namespace db {
namespace {

using sim::SimBridge;

// Most windows here test one rule. 12 is 30 wide, below the limit of 40; 13 is on layer 3; 14 has
// its width as the text "40", which is read as a number and just reaches the limit. 11 is fully
// transparent yet must be listed.
json inventoryScene() {
  return json::parse(R"({
    "frontmost": 502,
    "apps": [
      {"pid": 501, "name": "Notes", "bundleId": "org.example.notes"},
      {"pid": 502, "name": "Terminal", "bundleId": "org.example.terminal", "hidden": false},
      {"pid": 503, "policy": 1, "name": "Clock"},
      {"pid": 505},
      {"pid": 506, "name": "Quiet", "policy": 0}
    ],
    "windowList": [
      {"id": 21, "pid": 502, "layer": 0, "title": "shell", "bounds": [0, 0, 800, 600]},
      {"id": 11, "pid": 501, "layer": 0, "title": "Doc", "alpha": 0, "bounds": [100, 100, 1000, 700]},
      {"id": 12, "pid": 501, "layer": 0, "bounds": [10, 20, 30, 500]},
      {"id": 13, "pid": 501, "layer": 3, "bounds": [10, 20, 300, 500]},
      {"id": 14, "pid": 501, "layer": 0, "kCGWindowBounds": {"X": 5, "Width": "40", "Height": 40.5}},
      {"id": 31, "pid": 503, "layer": 0, "title": "Clock", "bounds": [0, 0, 200, 200]},
      {"id": 41, "pid": 999, "layer": 0, "title": "Orphan", "bounds": [0, 0, 200, 200]},
      {"id": 22, "pid": 502, "layer": 0, "title": 7, "bounds": [50, 60, 400, 300]}
    ]
  })");
}

// Process 999 owns a window but is no running application, and 503 has policy 1, so neither
// appears. Applications keep their running order, while the windows of each keep the order of the
// window list.
TEST(Apps, RegularAppsWithTheirListedWindowsFrontToBack) {
  SimBridge s(inventoryScene());
  json want = json::parse(R"({"id": null, "ok": true, "apps": [
    {"pid": 501, "name": "Notes", "bundle": "org.example.notes", "front": false, "hidden": false, "windows": [
      {"id": 11, "title": "Doc", "x": 100, "y": 100, "w": 1000, "h": 700},
      {"id": 14, "title": "", "x": 5, "y": 0, "w": 40, "h": 40.5}]},
    {"pid": 502, "name": "Terminal", "bundle": "org.example.terminal", "front": true, "hidden": false, "windows": [
      {"id": 21, "title": "shell", "x": 0, "y": 0, "w": 800, "h": 600},
      {"id": 22, "title": "", "x": 50, "y": 60, "w": 400, "h": 300}]},
    {"pid": 505, "name": "?", "bundle": "", "front": false, "hidden": false, "windows": []},
    {"pid": 506, "name": "Quiet", "bundle": "", "front": false, "hidden": false, "windows": []}
  ]})");
  EXPECT_EQ(s.run({{"cmd", "apps"}}), want);
  // The simulated time spent is exactly the settling pause of 0.05 s, which is 50 ms.
  EXPECT_EQ(std::lround(s.sim().elapsedMs()), 50);
}

// With no frontmost application the pid is absent, and an absent value equals no pid, so each flag
// is false. Without trust, frontPid goes straight to the workspace.
TEST(Apps, FrontFlagsFollowTheFrontmostAppReadFirst) {
  json scene = inventoryScene();
  scene["frontmost"] = nullptr;
  scene["trusted"] = false;
  SimBridge s(scene);
  // The front app changes during the settling pause: the first answer counts.
  s.sim().at(sim::SimDesktop::kStart + 0.01, [&s] { s.sim().frontmost = 501; });
  json first = s.run({{"cmd", "apps"}})["apps"];
  for (const json& app : first) EXPECT_EQ(app["front"], false) << app;
  // The change at 0.01 s has happened by now, so the second request reads 501, the first
  // application in the list.
  json again = s.run({{"cmd", "apps"}})["apps"];
  EXPECT_EQ(again[0]["front"], true);
  EXPECT_EQ(again[1]["front"], false);
}

// apps() has no check on the hidden flag: the windows drop out because the simulated on-screen
// list leaves them out.
TEST(Apps, HiddenAppsAreListedWithoutWindows) {
  json scene = inventoryScene();
  scene["apps"][1]["hidden"] = true;
  SimBridge s(scene);
  json terminal = s.run({{"cmd", "apps"}})["apps"][1];
  EXPECT_EQ(terminal["hidden"], true);
  EXPECT_EQ(terminal["windows"], json::array());
}

TEST(Perms, ReportBothPermissionsAndAskForOne) {
  SimBridge s(R"({"trusted": false, "screenRecording": true})");
  json both = {{"id", nullptr}, {"ok", true}, {"accessibility", false}, {"screen", true}};
  EXPECT_EQ(s.run({{"cmd", "perms"}}), both);
  // "perms" just looks: a permission prompt would have left an entry in the log.
  EXPECT_TRUE(s.sim().axLog.empty());
  struct Case {
    json kind;
    const char* asked;
  };
  // Just the exact text "accessibility" asks for that permission. A missing kind, a number, an
  // unknown word and a capital letter all lead to the screen request.
  for (const Case& c : {Case{"accessibility", "requestTrust"}, Case{nullptr, "requestScreenCapture"},
                        Case{"screen", "requestScreenCapture"}, Case{"microphone", "requestScreenCapture"},
                        Case{5, "requestScreenCapture"}, Case{"Accessibility", "requestScreenCapture"}}) {
    // Cleared for each case, so that the comparison below sees this request alone.
    s.sim().axLog.clear();
    json r = {{"cmd", "requestPerms"}};
    if (!c.kind.is_null()) r["kind"] = c.kind;
    // Asking does not change the simulated permissions, so the reply equals that of "perms".
    EXPECT_EQ(s.run(r), both) << c.kind;
    EXPECT_EQ(s.sim().axLog, std::vector<std::string>{c.asked}) << c.kind;
  }
}

}  // namespace
}  // namespace db
