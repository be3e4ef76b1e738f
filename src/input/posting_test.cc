/*
 * Checks the name tables directly and the routing through a simulated bridge. Routing tests set
 * the bridge's background target by hand, run a request or call post, then inspect the recorded
 * events for process, source, window fields and location. The target lasts for one request only,
 * so it has to be set again before each run; direct calls to post leave it in place.
 */
#include "input/posting.h"

#include <gtest/gtest.h>

#include "input/event_log_test.h"

namespace db {
namespace {

using namespace testlog;
using sim::SimBridge;

TEST(ModFlags, KnownNamesOnly) {
  struct Case {
    std::vector<std::string> names;
    uint64_t mask;
  };
  // Cmd 0x100000 and shift 0x20000 give 0x120000. The repeated alt counts once, so alt 0x80000 and
  // ctrl 0x40000 give 0xC0000.
  const Case cases[] = {{{"cmd", "shift"}, 0x120000},
                        {{"Cmd"}, 0},
                        {{"fn"}, 0x800000},
                        {{}, 0},
                        {{"alt", "ctrl", "alt"}, 0xC0000},
                        {{"cmd", "shift", "alt", "ctrl", "fn"}, 0x9E0000}};
  for (const auto& c : cases) EXPECT_EQ(modFlags(c.names), c.mask);
}

// A name in the wrong case is not an error; it yields the complete left-button entry.
TEST(ButtonTypes, NamesAreCaseSensitive) {
  EXPECT_EQ(buttonTypes("right").down, kCGEventRightMouseDown);
  EXPECT_EQ(buttonTypes("middle").dragged, kCGEventOtherMouseDragged);
  for (const char* name : {"Right", "MIDDLE", "left", "x", ""}) {
    ButtonTypes t = buttonTypes(name);
    EXPECT_EQ(t.down, kCGEventLeftMouseDown);
    EXPECT_EQ(t.dragged, kCGEventLeftMouseDragged);
    EXPECT_EQ(t.up, kCGEventLeftMouseUp);
    EXPECT_EQ(t.button, kCGMouseButtonLeft);
  }
}

// Every request of one background-mode session with a target window 4711:
// all events go to the process, from the private source; mouse events carry
// the window number in both fields, key and modifier events do not.
TEST(Post, BackgroundStampsTheWindowOnMouseEventsOnly) {
  // The requests are chosen to produce, between them, each event type listed in the final check.
  // The drag uses the middle button, so the left-dragged type 6 comes from the stroke.
  const char* requests[] = {
      R"({"cmd":"click","x":10,"y":20,"mods":["cmd"],"count":2})",
      R"({"cmd":"hold","x":10,"y":20,"ms":5,"button":"right"})",
      R"({"cmd":"drag","x":10,"y":20,"x2":30,"y2":40,"button":"middle","mods":["alt"]})",
      R"({"cmd":"move","x":1,"y":2})",
      R"({"cmd":"scroll","dy":4,"x":1,"y":2})",
      R"({"cmd":"stroke","points":[[0,0],[20,0]],"mods":["shift"]})",
      R"({"cmd":"type","text":"a\n"})",
      R"({"cmd":"type","text":"ab","mode":"unicode"})",
      R"({"cmd":"key","code":36,"mods":["cmd"]})",
  };
  std::set<int> seen;
  for (const char* r : requests) {
    // The pointer starts far from the coordinates in the requests, so a background event that
    // moved it would show up in the check below.
    SimBridge s(R"({"pointer":[500,500]})");
    s.bridge.bgTarget = BgTarget{321, 4711, Point{5, 5}};
    EXPECT_EQ(s.run(json::parse(r))["ok"], true) << r;
    ASSERT_FALSE(s.sim().events.empty());
    for (const auto& p : s.sim().events) {
      json j = sim::eventJson(p);
      seen.insert(p.event.type);
      EXPECT_EQ(p.pid, 321) << r;
      EXPECT_EQ(p.event.source, EventSource::Private) << r;
      if (MOUSE_EVENTS.count(p.event.type)) {
        // The JSON keys w91 and w92 hold the two window-under-pointer fields that post fills in.
        EXPECT_EQ(j["w91"], 4711) << r << j;
        EXPECT_EQ(j["w92"], 4711) << r << j;
      } else {
        EXPECT_FALSE(j.contains("w91") || j.contains("w92")) << r << j;
      }
    }
    EXPECT_EQ(s.sim().pointer, (Point{500, 500})) << "background events leave the pointer alone";
    EXPECT_FALSE(s.bridge.bgTarget) << "the gate clears the target after the request";
  }
  // Without this check, a request that stopped sending some event type would let the loop above
  // pass without testing that type.
  EXPECT_EQ(seen, (std::set<int>{1, 2, 3, 4, 5, 6, 10, 11, 12, 22, 25, 26, 27}));
}

TEST(Post, FrontModeGoesToTheSystemStreamWithoutWindowFields) {
  SimBridge s("{}");
  s.run(json::parse(R"({"cmd":"click","x":10,"y":20})"));
  for (const auto& p : s.sim().events) {
    EXPECT_FALSE(p.pid);
    // A click's leading move is built without a click state; its press and release carry one.
    EXPECT_TRUE(p.event.fields.count(kCGMouseEventClickState) == (p.event.type != kCGEventMouseMoved));
    EXPECT_FALSE(p.event.fields.count(kCGMouseEventWindowUnderMousePointer));
    EXPECT_FALSE(p.event.fields.count(kCGMouseEventWindowUnderMousePointerThatCanHandleThisEvent));
  }
  EXPECT_EQ(s.sim().pointer, (Point{10, 20}));
}

TEST(Post, BackgroundWithoutWindowNumberSetsNoWindowField) {
  SimBridge s("{}");
  s.bridge.bgTarget = BgTarget{321, std::nullopt, std::nullopt};
  s.run(json::parse(R"({"cmd":"click","x":10,"y":20})"));
  // The three events are the move, the press and the release; no modifiers are requested, so no
  // modifier events surround them.
  ASSERT_EQ(s.sim().events.size(), 3u);
  for (const auto& p : s.sim().events) {
    EXPECT_EQ(p.pid, 321);
    EXPECT_FALSE(p.event.fields.count(kCGMouseEventWindowUnderMousePointer));
  }
}

// A background scroll lands at the target's point: the one computed for the
// request, or the location of the last mouse event posted in it.
TEST(Post, BackgroundScrollFollowsTheTargetPoint) {
  SimBridge s(R"({"pointer":[500,500]})");
  // Runs one scroll request against a fresh target and returns where the wheel landed. The wheel
  // is the last event, after a possible move.
  auto scrollAt = [&](std::optional<Point> point, const char* request) {
    s.sim().events.clear();
    s.bridge.bgTarget = BgTarget{321, 4711, point};
    s.run(json::parse(request));
    const Event& e = s.sim().events.back().event;
    EXPECT_EQ(e.type, kCGEventScrollWheel);
    return e.location;
  };
  EXPECT_EQ(scrollAt(Point{300, 400}, R"({"cmd":"scroll","dy":1})"), (Point{300, 400}));
  // The move to (7, 8) replaces the stored (300, 400) before the wheel is posted.
  EXPECT_EQ(scrollAt(Point{300, 400}, R"({"cmd":"scroll","dy":1,"x":7,"y":8})"), (Point{7, 8}));
  // With no stored point the wheel keeps the location it was built with, the pointer position.
  EXPECT_EQ(scrollAt(std::nullopt, R"({"cmd":"scroll","dy":1})"), (Point{500, 500}));

  s.bridge.bgTarget = BgTarget{321, 4711, Point{300, 400}};
  // These calls bypass the request handling that clears the target, so its point carries over from
  // one event to the next and can be read at the end.
  post(s.bridge, mouseEvent(s.bridge, kCGEventLeftMouseDragged, {60, 70}, kCGMouseButtonLeft));
  // A key event between the drag and the wheel must not disturb the stored point.
  post(s.bridge, keyEvent(s.bridge, 3, true));
  // The wheel is built at (0, 0) to show that post overrides its location with the stored point.
  Event wheel = mouseEvent(s.bridge, kCGEventScrollWheel, {0, 0}, kCGMouseButtonLeft);
  post(s.bridge, wheel);
  EXPECT_EQ(s.sim().events.back().event.location, (Point{60, 70}));
  EXPECT_EQ(s.bridge.bgTarget->point, (Point{60, 70}));
}

}  // namespace
}  // namespace db
