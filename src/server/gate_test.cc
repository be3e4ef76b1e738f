/*
 * Sends whole requests through a simulated bridge and checks which gate each one passes before its
 * command runs. The replies show what was refused. The simulator's event log, accessibility log,
 * read count and virtual clock show what was done and when. Each test builds its own scene, but
 * requests within a test share its logs and clock, so later expectations count what earlier
 * requests left there.
 */
#include "server/gate.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_fixture.h"

namespace db {
namespace {

using sim::SimBridge;

// Notes (501) is in front with window 11; Terminal (502) has window 21.
json gateScene(bool trusted = true) {
  // The two frames don't overlap: Notes covers x 100 to 700 and Terminal x 800 to 1200, both y 100
  // to 500. So (900, 200) is in Terminal, (300, 300) in Notes and (5, 6) in neither.
  json scene = json::parse(R"({
    "frontmost": 501,
    "apps": [
      {"pid": 501, "name": "Notes", "windows": [
        {"id": "doc", "role": "AXWindow", "title": "Doc", "frame": [100, 100, 600, 400], "windowNumber": 11}]},
      {"pid": 502, "name": "Terminal", "windows": [
        {"id": "term", "role": "AXWindow", "title": "shell", "frame": [800, 100, 400, 400], "windowNumber": 21}]}
    ]
  })");
  scene["trusted"] = trusted;
  return scene;
}

TEST(Gate, RequestPointTakesXYElseTheFirstStrokePoint) {
  struct Case {
    json request;
    std::optional<Point> point;
  };
  // A numeric string counts as a coordinate, and half a pair counts as none. Only a stroke falls
  // back to its points, where unreadable entries are skipped: "bad" is passed over and {5, 6} is
  // taken. A complete x/y pair wins over the points.
  const Case cases[] = {
      {{{"cmd", "click"}, {"x", 1}, {"y", "2"}}, Point{1, 2}},
      {{{"cmd", "click"}, {"x", 1}}, std::nullopt},
      {{{"cmd", "click"}, {"points", {{5, 6}}}}, std::nullopt},
      {{{"cmd", "stroke"}, {"x", 1}, {"y", 2}, {"points", {{5, 6}, {7, 8}}}}, Point{1, 2}},
      {{{"cmd", "stroke"}, {"x", 1}, {"points", {"bad", {5, 6}, {7, 8}}}}, Point{5, 6}},
      {{{"cmd", "stroke"}, {"points", {{{"x", 3}, {"y", 4}}}}}, Point{3, 4}},
      {{{"cmd", "stroke"}, {"points", {"bad", {1}}}}, std::nullopt},
      {{{"cmd", "stroke"}, {"points", "1,2"}}, std::nullopt},
      {{{"cmd", "key"}, {"code", 3}}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string cmd = c.request["cmd"];
    EXPECT_EQ(requestPoint(cmd, c.request), c.point) << c.request;
  }
}

TEST(Gate, OtherCommandsIgnoreBackgroundAndFront) {
  SimBridge s(gateScene(false));
  // The keys that would select a gate have no effect on a command outside the input table: it
  // succeeds without trust, and its reply has no "background" mark.
  json r = s.run({{"cmd", "perms"}, {"background", true}, {"front", {{"pid", 502}}}});
  EXPECT_EQ(r, (json{{"id", nullptr}, {"ok", true}, {"accessibility", false}, {"screen", true}}));
  EXPECT_EQ(s.sim().totalReads, 0);
}

TEST(Gate, TrustIsCheckedFirstInBothModes) {
  SimBridge s(gateScene(false));
  // "move" needs no trust of its own: the refusal is the gate's.
  for (json extra : {json{{"background", true}}, json{{"background", true}, {"front", {{"pid", 501}}}},
                     json{{"front", {{"pid", 501}}}}, json{{"background", false}, {"front", json::object()}}}) {
    // An empty front object is enough to select front mode, as the last case shows: it gets the
    // trust refusal too.
    json r = {{"cmd", "move"}, {"x", 1}, {"y", 2}};
    r.update(extra);
    EXPECT_EQ(s.run(r)["error"], "NO_ACCESSIBILITY") << r;
  }
  // Neither key: the command runs at once through the system stream.
  EXPECT_EQ(s.run({{"cmd", "move"}, {"x", 1}, {"y", 2}, {"front", 5}, {"background", "true"}})["ok"], true);
  // A front that is a number and a background that is a string count as absent, so the move is
  // posted even though the scene is untrusted.
  ASSERT_EQ(s.sim().events.size(), 1u);
  EXPECT_FALSE(s.sim().events[0].pid);
  EXPECT_EQ(s.sim().totalReads, 0);
}

TEST(Gate, BackgroundWithoutAFrontObjectNamesNoApp) {
  SimBridge s(gateScene());
  for (json front : {json(nullptr), json(501), json("501"), json::array({501})}) {
    json r = {{"cmd", "click"}, {"x", 1}, {"y", 2}, {"background", true}};
    // Null stands for leaving the key out. The other values are present but are no objects, and
    // all four give the same refusal.
    if (!front.is_null()) r["front"] = front;
    EXPECT_EQ(s.run(r)["error"], "NEEDS_FRONT:no app named") << r;
  }
  EXPECT_EQ(s.sim().totalReads, 0);
}

TEST(Gate, FrontModeRunsTheForegroundGate) {
  SimBridge s(gateScene());
  // "background" false with a front object: front mode, the app is brought forward.
  json r = s.run({{"cmd", "move"}, {"x", 900}, {"y", 200}, {"background", false}, {"front", {{"pid", 502}}}});
  EXPECT_EQ(r, (json{{"id", nullptr}, {"ok", true}}));
  EXPECT_EQ(s.sim().axLog, std::vector<std::string>{"activate 502 1"});
  ASSERT_EQ(s.sim().events.size(), 1u);
  EXPECT_FALSE(s.sim().events[0].pid);
  // The move is posted at 20 ms of virtual time, not at 0: time passes between the request's start
  // and the event.
  EXPECT_EQ(std::lround(s.sim().events[0].ms), 20);
  // The point decides: a stroke's first point is where the window must be in front.
  SimBridge t(gateScene());
  // The first point lies in Terminal's window 21 while the request asks for window 11 of Notes.
  // The later point inside Notes doesn't help.
  json stroke = {{"cmd", "stroke"}, {"points", {{900, 200}, {310, 310}}}, {"front", {{"pid", 501}, {"windowId", 11}}}};
  EXPECT_EQ(t.run(stroke)["error"], "NOT_FRONT_WINDOW:11:21:Terminal:shell");
  // The refusal comes only after 1200 ms of virtual time, and the next stroke on this bridge
  // starts from that reading.
  EXPECT_EQ(std::lround(t.sim().elapsedMs()), 1200);
  // Starting in the window, the gate passes at once: no activation attempt.
  size_t attempts = t.sim().axLog.size();
  stroke["points"] = {{300, 300}, {900, 200}};
  t.run(stroke);
  EXPECT_EQ(t.sim().axLog.size(), attempts);
  ASSERT_FALSE(t.sim().events.empty());
  // The first event carries the same 1200 ms at which the refusal ended, so the gate added no
  // wait.
  EXPECT_EQ(std::lround(t.sim().events.front().ms), 1200);
}

TEST(Gate, ASuccessfulBackgroundRequestIsMarkedAndTheTargetDoesNotOutliveIt) {
  SimBridge s(gateScene());
  json r = s.run({{"cmd", "move"}, {"x", 900}, {"y", 200}, {"background", true}, {"front", {{"pid", 502}}}});
  EXPECT_EQ(r, (json{{"id", nullptr}, {"ok", true}, {"background", true}}));
  // A target left behind would steer the next request, which names no app, to Terminal. The second
  // move below shows that it goes out without a pid.
  EXPECT_FALSE(s.bridge.bgTarget);
  EXPECT_EQ(s.run({{"cmd", "move"}, {"x", 5}, {"y", 6}}), (json{{"id", nullptr}, {"ok", true}}));
  auto& events = s.sim().events;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].pid, 502);
  // The background event carries the number of the window under the point, 21, besides the pid.
  EXPECT_EQ(events[0].event.fields.at(kCGMouseEventWindowUnderMousePointer), 21);
  EXPECT_EQ(events[0].event.source, EventSource::Private);
  EXPECT_FALSE(events[1].pid);
  EXPECT_EQ(events[1].event.source, EventSource::HIDSystemState);
  // Nothing was brought forward.
  EXPECT_EQ(s.sim().frontmost, 501);
  EXPECT_TRUE(s.sim().axLog.empty());
}

TEST(Gate, AFailedBackgroundRequestLeavesNoTarget) {
  SimBridge s(gateScene());
  // Refused by the targeting: the target is never set.
  json refused = {{"cmd", "move"}, {"x", 5}, {"y", 6}, {"background", true}, {"front", {{"pid", 502}}}};
  EXPECT_EQ(s.run(refused)["error"], "NEEDS_FRONT:no window of the app at that point");
  EXPECT_FALSE(s.bridge.bgTarget);
  // Targeted at the window's centre, then the command itself fails.
  json failing = {{"cmd", "move"}, {"x", 5}, {"background", true}, {"front", {{"pid", 502}, {"windowId", 21}}}};
  // Without y the request names no point, so window 21 supplies its centre, (1000, 300), and the
  // targeting succeeds. The move then misses its own y, and the failure reply has no "background"
  // mark.
  EXPECT_EQ(s.run(failing), (json{{"id", nullptr}, {"ok", false}, {"error", "x/y missing"}}));
  EXPECT_FALSE(s.bridge.bgTarget);
  EXPECT_EQ(s.run({{"cmd", "move"}, {"x", 5}, {"y", 6}})["ok"], true);
  // One event in all: neither failed request posted anything.
  ASSERT_EQ(s.sim().events.size(), 1u);
  EXPECT_FALSE(s.sim().events[0].pid);
  EXPECT_EQ(s.sim().events[0].event.location, (Point{5, 6}));
}

TEST(Gate, ADesktopThatWentAwayRefusesEverythingButPingOcrAndUnknownCommands) {
  SimBridge s(gateScene());
  bool gone = false;
  // The hook captures the flag by reference, so setting it later changes the answer for a bridge
  // already in use.
  s.bridge.desktopGone = [&]() -> std::optional<std::string> {
    if (gone) return "The display is gone.";
    return std::nullopt;
  };
  EXPECT_EQ(s.run({{"cmd", "move"}, {"x", 1}, {"y", 2}})["ok"], true);
  gone = true;
  for (json r : {json{{"cmd", "move"}, {"x", 1}, {"y", 2}},
                 json{{"cmd", "click"}, {"x", 1}, {"y", 2}, {"front", {{"pid", 502}}}},
                 json{{"cmd", "key"}, {"code", 1}, {"background", true}, {"front", {{"pid", 501}}}},
                 json{{"cmd", "tree"}, {"pid", 501}}, json{{"cmd", "apps"}}, json{{"cmd", "perms"}}}) {
    // The hook's text becomes the error unchanged, whether the request is plain, in front mode, in
    // background mode or only a query.
    EXPECT_EQ(s.run(r), (json{{"id", nullptr}, {"ok", false}, {"error", "The display is gone."}})) << r;
  }
  EXPECT_EQ(s.sim().events.size(), 1u) << "only the first move was posted";
  EXPECT_EQ(s.run({{"cmd", "ping"}})["ok"], true);
  // The complaint about the path is the command's own, which shows that the request got past the
  // desktop check.
  EXPECT_EQ(s.run({{"cmd", "ocr"}})["error"], "path missing");
  EXPECT_EQ(s.run({{"cmd", "nope"}})["error"], "unknown command nope");
}

}  // namespace
}  // namespace db
