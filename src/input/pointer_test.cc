/*
 * Sends whole JSON requests to a simulated bridge and compares the recorded events and their times
 * in milliseconds with hand-computed logs. Table-driven tests build a new bridge per case, so
 * pointer and clock start afresh. A null in a table leaves the field out of the request, which
 * brings in the default. A pause after the last event leaves no trace in the log, so some tests
 * also check the elapsed time.
 */
#include "input/pointer.h"

#include <gtest/gtest.h>

#include "input/event_log_test.h"

namespace db {
namespace {

using namespace testlog;
using sim::SimBridge;

json req(const char* text) { return json::parse(text); }

TEST(Click, DefaultClickIsMovePressReleaseIn130Ms) {
  SimBridge s("{}");
  EXPECT_EQ(s.run(req(R"({"cmd":"click","x":10,"y":20})")), (json{{"id", nullptr}, {"ok", true}}));
  EXPECT_EQ(logOf(s), json::array({mouse(0, 5, 10, 20), mouse(60, 1, 10, 20, 0, 1), mouse(90, 2, 10, 20, 0, 1)}));
  EXPECT_EQ(elapsed(s), 130);
  EXPECT_EQ(s.sim().events[1].event.source, EventSource::HIDSystemState);
}

TEST(Click, CountsAndPressTimes) {
  struct Case {
    json count, holdMs;
    std::vector<int> states;
    int press;
  };
  // Counts are clamped to the range 1 to 3, so 5 gives three presses and -4 gives one. A press
  // lasts at least 30 ms: 31 is kept, while 0 and -7 become 30.
  const Case cases[] = {
      {0, nullptr, {1}, 30}, {-4, nullptr, {1}, 30}, {2, nullptr, {1, 2}, 30}, {5, nullptr, {1, 2, 3}, 30},
      {1, 0, {1}, 30},       {1, 31, {1}, 31},       {1, 500, {1}, 500},       {1, -7, {1}, 30},
  };
  for (const auto& c : cases) {
    SimBridge s("{}");
    json r = req(R"({"cmd":"click","x":1.5,"y":2.5})");
    if (!c.count.is_null()) r["count"] = c.count;
    if (!c.holdMs.is_null()) r["holdMs"] = c.holdMs;
    s.run(r);
    json expected = json::array({mouse(0, 5, 1.5, 2.5)});
    double t = 60;
    // Each press carries its number in the series as click state. After the loop t includes the 40
    // ms pause behind the last release.
    for (int i : c.states) {
      expected.push_back(mouse(t, 1, 1.5, 2.5, 0, i));
      expected.push_back(mouse(t + c.press, 2, 1.5, 2.5, 0, i));
      t += c.press + 40;
    }
    EXPECT_EQ(logOf(s), expected) << r.dump();
    EXPECT_EQ(elapsed(s), t) << r.dump();
  }
}

TEST(Click, ModifiersWrapTheClickAndFlagEveryButtonEvent) {
  SimBridge s(R"({"pointer":[5,5]})");
  s.run(req(R"({"cmd":"click","x":10,"y":20,"mods":["cmd","Cmd","cmd"]})"));
  // "Cmd" adds nothing because names match by exact case, and the repeated "cmd" sets the same
  // bit. The first modifier event sits at the old pointer position, the last at the clicked point,
  // because the move in between shifts the pointer.
  EXPECT_EQ(logOf(s), json::array({modifiers(0, 0x100000, 5, 5), mouse(0, 5, 10, 20), mouse(60, 1, 10, 20, 0x100000, 1),
                                   mouse(90, 2, 10, 20, 0x100000, 1), modifiers(130, 0, 10, 20)}));
}

TEST(Click, ButtonNames) {
  struct Case {
    const char* name;
    int down, up, button;
  };
  // Names other than the exact "right" and "middle" fall back to the left button, "Right"
  // included.
  const Case cases[] = {
      {"right", 3, 4, 1}, {"middle", 25, 26, 2}, {"Right", 1, 2, 0}, {"left", 1, 2, 0}, {"", 1, 2, 0}};
  for (const auto& c : cases) {
    SimBridge s("{}");
    s.run({{"cmd", "click"}, {"x", 1}, {"y", 2}, {"button", c.name}});
    EXPECT_EQ(logOf(s), json::array({mouse(0, 5, 1, 2), mouse(60, c.down, 1, 2, 0, 1, c.button),
                                     mouse(90, c.up, 1, 2, 0, 1, c.button)}))
        << c.name;
  }
}

TEST(Hold, PressTimeAndModifiers) {
  struct Case {
    json ms;
    double press;
  };
  for (const Case& c : {Case{nullptr, 600}, Case{5, 10}, Case{11, 11}, Case{-3, 10}, Case{2500, 2500}}) {
    SimBridge s("{}");
    json r = req(R"({"cmd":"hold","x":3,"y":4,"button":"right","mods":["shift","alt"]})");
    if (!c.ms.is_null()) r["ms"] = c.ms;
    s.run(r);
    // Shift 0x20000 and alt 0x80000 combine to 0xA0000. A hold has no pause after the release, so
    // the modifiers go up at the same time stamp.
    EXPECT_EQ(logOf(s), json::array({modifiers(0, 0xA0000, 0, 0), mouse(0, 5, 3, 4), mouse(40, 3, 3, 4, 0xA0000, 1, 1),
                                     mouse(40 + c.press, 4, 3, 4, 0xA0000, 1, 1), modifiers(40 + c.press, 0, 3, 4)}))
        << r.dump();
  }
}

// Drags: the step count and step wait for a duration, the eased positions,
// and the exact end.
TEST(Drag, StepsAndWaits) {
  struct Case {
    json ms;
    int steps, wait;
  };
  // The step count is ms / 16 held within 8 to 60, and the wait is ms / steps but at least 4. So
  // 100 gives 6, raised to 8, with 100 / 8 = 12; 2000 gives 125, lowered to 60, with 2000 / 60 =
  // 33.
  const Case cases[] = {{0, 8, 4}, {-50, 8, 4}, {100, 8, 12}, {nullptr, 31, 16}, {2000, 60, 33}};
  for (const auto& c : cases) {
    SimBridge s("{}");
    json r = req(R"({"cmd":"drag","x":0.1,"y":10,"x2":0.7,"y2":-3.3,"button":"middle"})");
    if (!c.ms.is_null()) r["ms"] = c.ms;
    EXPECT_EQ(s.run(r)["ok"], true);
    json log = logOf(s);
    ASSERT_EQ(log.size(), c.steps + 3u) << r.dump();
    EXPECT_EQ(log[0], mouse(0, 5, 0.1, 10));
    EXPECT_EQ(log[1], mouse(60, 25, 0.1, 10, 0, 1, 2));
    for (int i = 1; i <= c.steps; ++i) {
      EXPECT_EQ(log[1 + i]["type"], 27);
      EXPECT_EQ(log[1 + i]["click"], 1);
      EXPECT_EQ(log[1 + i]["t"], 140 + (i - 1) * c.wait) << r.dump() << " step " << i;
    }
    // The last step takes the end point itself instead of interpolating, so exact equality can be
    // demanded.
    EXPECT_EQ(log[c.steps + 1]["x"], 0.7);
    EXPECT_EQ(log[c.steps + 1]["y"], -3.3);
    double end = 140 + c.steps * c.wait + 40;
    EXPECT_EQ(log.back(), mouse(end, 26, 0.7, -3.3, 0, 1, 2)) << r.dump();
    EXPECT_EQ(elapsed(s), end);
  }
}

TEST(Drag, EasedPositionsInAndOut) {
  SimBridge s("{}");
  s.run(req(R"({"cmd":"drag","x":0,"y":0,"x2":100,"y2":0,"ms":100,"mods":["ctrl"]})"));
  json drags = ofType(logOf(s), 6);
  std::vector<double> xs;
  for (const auto& d : drags) {
    xs.push_back(d["x"]);
    EXPECT_EQ(d["flags"], 0x40000);
  }
  // With eight steps, t = 1/8 gives 2 * t * t = 0.03125, hence 3.125, and t = 5/8 gives 1 - 0.75 *
  // 0.75 / 2 = 0.71875, hence 71.875.
  EXPECT_EQ(xs, (std::vector<double>{3.125, 12.5, 28.125, 50, 71.875, 87.5, 96.875, 100}));
  json log = logOf(s);
  EXPECT_EQ(log.front(), modifiers(0, 0x40000, 0, 0));
  // The modifiers go up at 60 + 80 + 8 * 12 + 40 = 276 ms, right with the button release.
  EXPECT_EQ(log.back(), modifiers(276, 0, 100, 0));
}

TEST(Scroll, PixelWheelsAtThePointerOrAfterAMove) {
  SimBridge s(R"({"pointer":[7,8]})");
  s.run(req(R"({"cmd":"scroll","dy":5})"));
  json wheel = {{"t", 0},     {"route", "system"}, {"type", 22},  {"x", 7},    {"y", 8},
                {"flags", 0}, {"wheel1", 5},       {"wheel2", 0}, {"units", 0}};
  EXPECT_EQ(logOf(s), json::array({wheel}));

  s.sim().events.clear();
  s.run(req(R"({"cmd":"scroll","dx":-3,"dy":-2,"x":50,"y":60})"));
  // With both coordinates a move goes first, and the wheel follows 40 ms later at the new pointer
  // position. wheel1 takes dy and wheel2 takes dx.
  wheel.update(json{{"t", 40}, {"x", 50}, {"y", 60}, {"wheel1", -2}, {"wheel2", -3}});
  EXPECT_EQ(logOf(s), json::array({mouse(0, 5, 50, 60), wheel}));

  // Only one coordinate: no move.
  s.sim().events.clear();
  s.run(req(R"({"cmd":"scroll","dx":1,"x":90})"));
  EXPECT_EQ(logOf(s).size(), 1u);
}

TEST(Pointer, NonFiniteCoordinatesAreRefusedBeforeAnyEvent) {
  struct Case {
    const char* req;
    const char* error;
  };
  // JSON has no literal for infinity or NaN, so these values arrive as strings. In the drag from
  // -1e308 to 1e308 both ends are finite, but their distance overflows a double.
  const Case cases[] = {
      {R"({"cmd":"click","x":"inf","y":1})", "x out of range"},
      {R"({"cmd":"click","x":1,"y":"nan","mods":["cmd"]})", "y out of range"},
      {R"({"cmd":"hold","x":"-inf","y":1})", "x out of range"},
      {R"({"cmd":"move","x":1,"y":"1e999"})", "y out of range"},
      {R"({"cmd":"drag","x":0,"y":0,"x2":"nan","y2":0,"mods":["cmd"]})", "x2 out of range"},
      {R"({"cmd":"drag","x":-1e308,"y":0,"x2":1e308,"y2":0})", "x2 out of range"},
      {R"({"cmd":"drag","x":0,"y":0,"x2":0,"y2":"inf"})", "y2 out of range"},
      {R"({"cmd":"scroll","dy":3,"x":"nan","y":0})", "x out of range"},
  };
  for (const auto& c : cases) {
    SimBridge s("{}");
    EXPECT_EQ(s.run(req(c.req))["error"], c.error) << c.req;
    EXPECT_TRUE(s.sim().events.empty()) << c.req;
  }
}

// Durations beyond one minute are lowered to it; the button is always released.
TEST(Pointer, HugeDurationsAreCappedAndReleased) {
  struct Case {
    const char* req;
    double pressed;
  };
  // The capped drag makes 60 steps of 1000 ms; the 80 ms after the press and the 40 ms before the
  // release come on top of the cap.
  const Case cases[] = {
      {R"({"cmd":"hold","x":1,"y":1,"ms":1e15})", 60000},
      {R"({"cmd":"hold","x":1,"y":1,"ms":9.2e18})", 60000},
      {R"({"cmd":"click","x":1,"y":1,"holdMs":"4294968"})", 60000},
      {R"({"cmd":"drag","x":1,"y":1,"x2":5,"y2":5,"ms":9e18})", 80 + 60 * 1000 + 40},
  };
  for (const auto& c : cases) {
    SimBridge s("{}");
    EXPECT_EQ(s.run(req(c.req))["ok"], true) << c.req;
    json log = logOf(s);
    json downs = ofType(log, 1), ups = ofType(log, 2);
    ASSERT_EQ(downs.size(), 1u);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0]["t"].get<double>() - downs[0]["t"].get<double>(), c.pressed) << c.req;
  }
}

}  // namespace
}  // namespace db
