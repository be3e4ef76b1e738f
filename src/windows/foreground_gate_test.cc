#include "windows/foreground_gate.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_fixture.h"

namespace db {
namespace {

using sim::SimBridge;
using sim::SimDesktop;

// Notes (501) has a titled document window 11 and a smaller window 12 that
// has no raise action, so that 11 stays in front of it; Terminal (502) is in
// front. The point (200, 200) lies in all three windows.
json gateScene() {
  return json::parse(R"({
    "frontmost": 502,
    "apps": [
      {"pid": 501, "name": "Notes", "windows": [
        {"id": "doc", "role": "AXWindow", "title": "Doc", "frame": [100, 100, 1000, 700],
         "windowNumber": 11, "actions": ["AXRaise"]},
        {"id": "side", "role": "AXWindow", "title": "Side", "frame": [150, 150, 400, 300],
         "windowNumber": 12}
      ]},
      {"pid": 502, "name": "Terminal", "windows": [
        {"id": "term", "role": "AXWindow", "title": "shell", "frame": [0, 0, 800, 600],
         "windowNumber": 21, "actions": ["AXRaise"]}
      ]}
    ],
    "windowList": [
      {"id": 21, "pid": 502, "layer": 0, "title": "shell", "bounds": [0, 0, 800, 600], "onscreen": true},
      {"id": 11, "pid": 501, "layer": 0, "title": "Doc", "bounds": [100, 100, 1000, 700], "onscreen": true},
      {"id": 12, "pid": 501, "layer": 0, "title": "Side", "bounds": [150, 150, 400, 300], "onscreen": true}
    ]
  })");
}

// Notes with the given activation behaviour.
json sceneWithActivation(const json& activation) {
  json scene = gateScene();
  scene["apps"][0]["activation"] = activation;
  return scene;
}

// Virtual milliseconds, rounded.
long ms(double v) { return std::lround(v); }

// Records the time of every front-application check.
std::vector<long>& recordChecks(SimBridge& s) {
  static std::vector<long> checks;
  checks.clear();
  SimDesktop* d = &s.sim();
  d->onRead = [d](const std::string&, const std::string& name) {
    if (name == "AXFocusedApplication") checks.push_back(ms(d->elapsedMs()));
  };
  return checks;
}

// The times of the axLog lines that are exactly `line`.
std::vector<long> timesOf(SimDesktop& d, const std::string& line) {
  std::vector<long> out;
  for (size_t i = 0; i < d.axLog.size(); ++i)
    if (d.axLog[i] == line) out.push_back(ms(d.axLogMs[i]));
  return out;
}

std::vector<long> range(long from, long to, long step) {
  std::vector<long> out;
  for (long t = from; t <= to; t += step) out.push_back(t);
  return out;
}

json frontCmd(json front) {
  front["cmd"] = "front";
  return front;
}

TEST(ForegroundGate, AnAppThatNeverComesIsTriedEveryThirdOfASecondForOneAndAHalf) {
  SimBridge s(sceneWithActivation({{"never", true}}));
  auto& checks = recordChecks(s);
  EXPECT_EQ(s.run(frontCmd({{"pid", 501}}))["error"], "NOT_FRONT:502:Terminal");
  EXPECT_EQ(timesOf(s.sim(), "activate 501 1"), (std::vector<long>{0, 300, 600, 900, 1200}));
  // The first look, a check every 20 ms through the last attempt's full
  // watch, and the look for the refusal's names.
  std::vector<long> expected = {0};
  for (long t : range(20, 1500, 20)) expected.push_back(t);
  expected.push_back(1500);
  EXPECT_EQ(checks, expected);
  EXPECT_EQ(ms(s.sim().elapsedMs()), 1500);
}

TEST(ForegroundGate, PassesAtTheFirstCheckAfterTheAppComesForward) {
  struct Case {
    json activation;
    long passMs;
    std::vector<long> attempts;
  };
  const Case cases[] = {
      {json::object(), 20, {0}},
      {{{"onAttempt", 2}}, 320, {0, 300}},
      {{{"afterMs", 450}}, 460, {0, 300}},
      {{{"afterMs", 1490}}, 1500, {0, 300, 600, 900, 1200}},
  };
  for (const auto& c : cases) {
    SimBridge s(sceneWithActivation(c.activation));
    EXPECT_EQ(s.run(frontCmd({{"pid", 501}, {"windowId", 11}})), (json{{"id", nullptr}, {"ok", true}, {"front", true}}))
        << c.activation;
    EXPECT_EQ(ms(s.sim().elapsedMs()), c.passMs) << c.activation;
    EXPECT_EQ(timesOf(s.sim(), "activate 501 1"), c.attempts) << c.activation;
    // Each attempt raises the window and makes it the main window.
    EXPECT_EQ(timesOf(s.sim(), "perform n:doc AXRaise"), c.attempts) << c.activation;
    EXPECT_EQ(timesOf(s.sim(), "set n:doc AXMain true"), c.attempts) << c.activation;
  }
  SimBridge late(sceneWithActivation({{"afterMs", 1510}}));
  EXPECT_EQ(late.run(frontCmd({{"pid", 501}}))["error"], "NOT_FRONT:502:Terminal");
  EXPECT_EQ(ms(late.sim().elapsedMs()), 1500);
}

TEST(ForegroundGate, AppInFrontButWindowNeverReadyIsNotFrontWithTheTargetsName) {
  SimBridge s(gateScene());
  json r = s.run({{"cmd", "move"}, {"x", 200}, {"y", 200}, {"front", {{"pid", 501}, {"windowId", 12}}}});
  EXPECT_EQ(r["error"], "NOT_FRONT:501:Notes");
  EXPECT_EQ(timesOf(s.sim(), "activate 501 1"), (std::vector<long>{0, 300, 600, 900, 1200}));
  EXPECT_EQ(ms(s.sim().elapsedMs()), 1500);
  EXPECT_TRUE(s.sim().events.empty());
}

TEST(ForegroundGate, WindowPhaseTriesEveryHundredFiftyMillisecondsForOnePointTwoSeconds) {
  json scene = gateScene();
  scene["frontmost"] = 501;
  SimBridge s(scene);
  auto& checks = recordChecks(s);
  json r = s.run({{"cmd", "move"}, {"x", 200}, {"y", 200}, {"front", {{"pid", 501}, {"windowId", 12}}}});
  EXPECT_EQ(r["error"], "NOT_FRONT_WINDOW:12:11:Notes:Doc");
  // The app is in front at once: no further front checks, an attempt every
  // 150 ms, the last window check and the refusal at 1200 ms.
  EXPECT_EQ(checks, (std::vector<long>{0}));
  EXPECT_EQ(timesOf(s.sim(), "perform n:side AXRaise"), range(0, 1050, 150));
  EXPECT_EQ(timesOf(s.sim(), "activate 501 1"), range(0, 1050, 150));
  EXPECT_EQ(ms(s.sim().elapsedMs()), 1200);
  EXPECT_TRUE(s.sim().events.empty());
}

TEST(ForegroundGate, WindowPhaseChecksAfterEachWait) {
  struct Case {
    double raiseAtMs;
    long passMs;
  };
  for (Case c : {Case{100, 150}, Case{500, 600}, Case{601, 750}, Case{1199, 1200}}) {
    json scene = gateScene();
    scene["frontmost"] = 501;
    SimBridge s(scene);
    SimDesktop* d = &s.sim();
    d->at(SimDesktop::kStart + c.raiseAtMs / 1000, [d] { d->raiseWindow(12); });
    json r = s.run({{"cmd", "move"}, {"x", 200}, {"y", 200}, {"front", {{"pid", 501}, {"windowId", 12}}}});
    EXPECT_EQ(r["ok"], true) << c.raiseAtMs;
    EXPECT_EQ(ms(d->elapsedMs()), c.passMs) << c.raiseAtMs;
    EXPECT_EQ(timesOf(*d, "activate 501 1"), range(0, c.passMs - 150, 150)) << c.raiseAtMs;
    ASSERT_EQ(d->events.size(), 1u);
    EXPECT_EQ(ms(d->events[0].ms), c.passMs);
  }
}

TEST(ForegroundGate, AWindowRaisedLateIsFoundAtTheNextCheck) {
  json scene = gateScene();
  scene["frontmost"] = 501;
  scene["apps"][0]["windows"][1]["actions"] = {"AXRaise"};
  scene["apps"][0]["windows"][1]["raiseAfterMs"] = 200;
  SimBridge s(scene);
  EXPECT_EQ(s.run(frontCmd({{"pid", 501}, {"windowId", 12}}))["ok"], true);
  EXPECT_EQ(ms(s.sim().elapsedMs()), 150);  // no point: the window became the focused one
  SimBridge p(scene);
  json r = p.run({{"cmd", "move"}, {"x", 200}, {"y", 200}, {"front", {{"pid", 501}, {"windowId", 12}}}});
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(timesOf(p.sim(), "perform n:side AXRaise"), (std::vector<long>{0, 150}));
  EXPECT_EQ(ms(p.sim().elapsedMs()), 300);
}

TEST(ForegroundGate, AReadyTargetPassesAtOnceWithoutActivating) {
  json scene = gateScene();
  scene["frontmost"] = 501;
  SimBridge s(scene);
  EXPECT_EQ(s.run({{"cmd", "move"}, {"x", 1000}, {"y", 750}, {"front", {{"pid", 501}, {"windowId", 11}}}})["ok"], true);
  EXPECT_EQ(s.run(frontCmd({{"pid", 501}}))["ok"], true);
  EXPECT_EQ(s.run(frontCmd({{"pid", 501}, {"windowId", 11}}))["ok"], true);  // focused, though covered
  EXPECT_EQ(s.sim().elapsedMs(), 0);
  EXPECT_TRUE(s.sim().axLog.empty());
}

TEST(ForegroundGate, AFrontObjectWithoutPidLooksAtNothing) {
  SimBridge s(gateScene());
  EXPECT_EQ(s.run(frontCmd({{"windowId", 11}})), (json{{"id", nullptr}, {"ok", true}, {"front", true}}));
  EXPECT_EQ(s.run({{"cmd", "move"}, {"x", 1}, {"y", 2}, {"front", {{"pid", "x"}}}})["ok"], true);
  EXPECT_EQ(s.sim().totalReads, 0);
  EXPECT_TRUE(s.sim().axLog.empty());
}

TEST(ForegroundGate, ADialogRefusesBeforeAnyActivation) {
  json scene = gateScene();
  scene["apps"][0]["windows"].push_back(
      {{"id", "dlg"}, {"role", "AXWindow"}, {"title", "Save changes?"}, {"modal", true}, {"windowNumber", 13}});
  for (int front : {502, 501}) {
    scene["frontmost"] = front;
    SimBridge s(scene);
    EXPECT_EQ(s.run(frontCmd({{"pid", 501}, {"windowId", 11}}))["error"], "BLOCKED_BY_DIALOG:11:13:Save changes?");
    EXPECT_EQ(s.sim().elapsedMs(), 0);
    EXPECT_TRUE(s.sim().axLog.empty());
  }
  // The dialog itself is the target: nothing blocks.
  scene["frontmost"] = 502;
  SimBridge s(scene);
  EXPECT_EQ(s.run(frontCmd({{"pid", 501}, {"windowId", 13}}))["ok"], true);
  // Without a window number nothing is checked.
  SimBridge t(scene);
  EXPECT_EQ(t.run(frontCmd({{"pid", 501}}))["ok"], true);
}

TEST(ForegroundGate, NotFrontNamesTheFrontmostApplication) {
  struct Case {
    json frontmost;
    const char* error;
  };
  json scene = gateScene();
  scene["apps"].push_back({{"pid", 503}});  // an application without a name
  for (const Case& c : {Case{502, "NOT_FRONT:502:Terminal"}, Case{nullptr, "NOT_FRONT:0:no app"},
                        Case{503, "NOT_FRONT:503:no app"}, Case{999, "NOT_FRONT:999:no app"}}) {
    scene["frontmost"] = c.frontmost;
    SimBridge s(scene);
    // 777 is not running: every attempt fails, the whole time is spent.
    EXPECT_EQ(s.run(frontCmd({{"pid", 777}}))["error"], c.error);
    EXPECT_EQ(ms(s.sim().elapsedMs()), 1500);
  }
}

TEST(ForegroundGate, NotFrontWindowNamesWhatIsUnderThePoint) {
  // Notes is in front but its activation changes nothing.
  json scene = sceneWithActivation({{"never", true}});
  scene["frontmost"] = 501;
  std::string longTitle = std::string(60, 'x') + "yz";
  scene["windowList"][0]["title"] = longTitle;
  SimBridge s(scene);
  json move = {{"cmd", "move"}, {"x", 200}, {"y", 200}, {"front", {{"pid", 501}, {"windowId", 12}}}};
  EXPECT_EQ(s.run(move)["error"], "NOT_FRONT_WINDOW:12:21:Terminal:" + std::string(60, 'x'));
  // The bare desktop: no top window at all.
  SimBridge d(scene);
  move["x"] = 1300;
  move["y"] = 850;
  EXPECT_EQ(d.run(move)["error"], "NOT_FRONT_WINDOW:12:0:nothing:");
  EXPECT_EQ(ms(d.sim().elapsedMs()), 1200);
  // A top window whose owner is not running, without a title.
  scene["windowList"][0] = {{"id", 40}, {"pid", 900}, {"layer", 0}, {"bounds", {0, 0, 800, 600}}};
  SimBridge o(scene);
  move["x"] = 200;
  move["y"] = 200;
  EXPECT_EQ(o.run(move)["error"], "NOT_FRONT_WINDOW:12:40:nothing:");
}

TEST(ForegroundGate, OutOfRangeNumbersAreRefused) {
  SimBridge s(gateScene());
  EXPECT_EQ(s.run(frontCmd({{"pid", 1e12}}))["error"], "pid out of range");
  EXPECT_EQ(s.run(frontCmd({{"pid", 501}, {"windowId", -1}}))["error"], "windowId out of range");
  EXPECT_TRUE(s.sim().axLog.empty());
}

// windowReady on a desktop where Notes (501) is in front with window 11
// focused and another window `over` in front of everything at (200, 200).
bool readyWith(json over, std::optional<Point> point, uint32_t target = 11) {
  json scene = gateScene();
  scene["frontmost"] = 501;
  scene["windowList"].insert(scene["windowList"].begin(), over);
  SimBridge s(scene);
  return windowReady(s.bridge, 501, target, point);
}

TEST(WindowReady, SmallUntitledWindowsOfTheAppCountAsTheTarget) {
  Point p{200, 200};
  auto over = [](json pid, json title, double w, double h) {
    json e = {{"id", 30}, {"pid", pid}, {"layer", 0}, {"bounds", {150, 150, w, h}}};
    if (!title.is_null()) e["title"] = title;
    return e;
  };
  EXPECT_TRUE(readyWith(over(501, nullptr, 800, 500), p));
  EXPECT_TRUE(readyWith(over(501, "", 899, 700), p));
  EXPECT_TRUE(readyWith(over(501, "", 1000, 599), p));
  EXPECT_FALSE(readyWith(over(501, "", 900, 600), p));
  EXPECT_FALSE(readyWith(over(501, "Find", 800, 500), p));
  EXPECT_FALSE(readyWith(over(502, nullptr, 800, 500), p));
  EXPECT_TRUE(readyWith(over(502, nullptr, 800, 500), p, 30));
  // Without a point the focused window is ready however it is covered; a
  // window that is not focused is judged by the frontmost ordinary window.
  EXPECT_TRUE(readyWith(over(502, "Cover", 800, 500), std::nullopt));
  EXPECT_FALSE(readyWith(over(502, "Cover", 800, 500), std::nullopt, 12));
  EXPECT_TRUE(readyWith(over(501, nullptr, 800, 500), std::nullopt, 12));
}

TEST(WindowReady, NothingUnderThePoint) {
  json scene = gateScene();
  scene["frontmost"] = 501;
  scene["windowList"] = json::array();
  SimBridge s(scene);
  s.sim().app(501).focusedWindow = "";
  EXPECT_FALSE(windowReady(s.bridge, 501, 11, Point{200, 200}));
  EXPECT_TRUE(windowReady(s.bridge, 501, 11, std::nullopt));
}

}  // namespace
}  // namespace db
