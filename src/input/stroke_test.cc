/*
 * Sends stroke commands as JSON requests to a simulated bridge and compares the reply and the
 * logged events, times included. The event types follow the Core Graphics numbering: 5 is a move,
 * and 1, 6 and 2 are press, drag and release of the left button. Each case starts on a fresh
 * SimBridge, so its log begins at time 0 and the time stamps are the sums of the waits made by
 * stroke. A change to the spacing, the cap or a wait therefore shows up here as a changed count or
 * time.
 */
#include "input/stroke.h"

#include <gtest/gtest.h>

#include "input/event_log_test.h"

namespace db {
namespace {

using namespace testlog;
using sim::SimBridge;

json req(const char* text) { return json::parse(text); }

TEST(Stroke, StraightStrokeWithDefaults) {
  // The figures fit a duration of 600 ms: the spacing is 300 / (600 / 7) = 3.5, so the segment
  // takes ceil(85.7) = 86 pieces.
  SimBridge s("{}");
  EXPECT_EQ(s.run(req(R"({"cmd":"stroke","points":[[0,0],[300,0]]})")),
            (json{{"id", nullptr}, {"ok", true}, {"points", 2}, {"px", 300}}));
  json log = logOf(s);
  ASSERT_EQ(log.size(), 89u);  // move, press, 86 drags, release
  EXPECT_EQ(log[0], mouse(0, 5, 0, 0));
  EXPECT_EQ(log[1], mouse(40, 1, 0, 0, 0, 1));
  // The first drag comes after 40 ms of settling and 50 ms of pressing; 600 / 86 gives 6 ms per
  // event, which is raised to the shortest wait of 10.
  for (int i = 1; i <= 86; ++i) {
    json expected = mouse(90 + (i - 1) * 10, 6, 300.0 * i / 86, 0, 0, 1);
    EXPECT_EQ(log[1 + i], expected) << i;
  }
  EXPECT_EQ(log[87]["x"], 300);
  // The last drag is at 940; its wait of 10 and a stop of 60 lead to 1010.
  EXPECT_EQ(log[88], mouse(1010, 2, 300, 0, 0, 1));
  EXPECT_EQ(elapsed(s), 1010);
}

TEST(Stroke, TwoIdenticalPointsDragInPlace) {
  SimBridge s("{}");
  // A zero length still yields one piece, hence one drag; its wait of 600 / 1 is lowered to 40.
  EXPECT_EQ(s.run(req(R"({"cmd":"stroke","points":[[5,6],{"x":5,"y":6}],"button":"right"})"))["px"], 0);
  EXPECT_EQ(logOf(s), json::array({mouse(0, 5, 5, 6), mouse(40, 3, 5, 6, 0, 1, 1), mouse(90, 7, 5, 6, 0, 1, 1),
                                   mouse(190, 4, 5, 6, 0, 1, 1)}));
}

TEST(Stroke, RightAnglePassesExactlyThroughTheCorner) {
  SimBridge s("{}");
  json reply = s.run(req(R"({"cmd":"stroke","points":[[0,0],[100,0],[100,100]],"ms":600,"stopMs":0})"));
  EXPECT_EQ(reply["points"], 3);
  EXPECT_EQ(reply["px"], 200);
  json drags = ofType(logOf(s), 6);
  ASSERT_EQ(drags.size(), 86u);
  // The spacing is 200 / (600 / 7) = 2.33, so each side takes ceil(42.9) = 43 pieces, and the 43rd
  // drag is the corner itself.
  EXPECT_EQ(drags[42]["x"], 100);
  EXPECT_EQ(drags[42]["y"], 0);
  EXPECT_EQ(drags[43]["x"], 100);
  EXPECT_GT(drags[43]["y"], 0);
  EXPECT_EQ(drags[85]["y"], 100);
  // stopMs 0: the release follows the last drag event's wait.
  json log = logOf(s);
  EXPECT_EQ(log.back()["t"].get<double>() - drags[85]["t"].get<double>(), 10);
}

// A straight stroke of length 1000 fills in 87 points; the cap keeps every
// stride-th one and always the end point.
TEST(Stroke, MaxMsCapsTheDragEvents) {
  struct Case {
    int maxMs;
    std::vector<int> kept;
    int wait;
  };
  // For 100 the cap is 10 and the stride (87 + 9) / 10 = 9, with the end point 86 added after 81.
  // For 0 the cap is raised to 2 and the stride is 44.
  const Case cases[] = {
      {100, {9, 18, 27, 36, 45, 54, 63, 72, 81, 86}, 40},
      {0, {44, 86}, 40},
      {-25, {44, 86}, 40},
      {870, {1, 2, 3}, 10},  // no cap: only the first three checked
  };
  for (const auto& c : cases) {
    SimBridge s("{}");
    json r = req(R"({"cmd":"stroke","points":[[0,0],[1000,0]],"stopMs":5})");
    r["maxMs"] = c.maxMs;
    EXPECT_EQ(s.run(r)["px"], 1000);
    json drags = ofType(logOf(s), 6);
    if (c.maxMs == 870)
      ASSERT_EQ(drags.size(), 86u);
    else
      ASSERT_EQ(drags.size(), c.kept.size()) << c.maxMs;
    for (size_t i = 0; i < c.kept.size(); ++i) {
      double x = c.kept[i] == 86 ? 1000 : 1000.0 * c.kept[i] / 86;
      EXPECT_EQ(drags[i]["x"], x) << c.maxMs << " " << i;
      EXPECT_EQ(drags[i]["t"], 90 + c.wait * static_cast<double>(i)) << c.maxMs << " " << i;
    }
  }
}

TEST(Stroke, ModifiersAndFlagsOnEveryButtonEvent) {
  SimBridge s("{}");
  s.run(req(R"({"cmd":"stroke","points":[[0,0],[10,0]],"mods":["fn"],"button":"middle","stopMs":-9})"));
  json log = logOf(s);
  EXPECT_EQ(log.front(), modifiers(0, 0x800000, 0, 0));
  EXPECT_EQ(log.back(), modifiers(log.back()["t"], 0, 10, 0));
  // Skips the modifier event and the initial move, which carries neither the button nor the flags.
  for (size_t i = 2; i + 1 < log.size(); ++i) {
    EXPECT_EQ(log[i]["flags"], 0x800000);
    EXPECT_EQ(log[i]["button"], 2);
    EXPECT_EQ(log[i]["click"], 1);
  }
  EXPECT_EQ(log[log.size() - 2]["type"], 26);
  // stopMs below 0 waits nothing before the release.
  EXPECT_EQ(log[log.size() - 2]["t"].get<double>() - log[log.size() - 3]["t"].get<double>(), 40);
}

TEST(Stroke, UncountablePathsAreRefusedBeforeAnyEvent) {
  // The last two paths have finite lengths: 1e300 needs too many pieces at once, while each 1e17
  // leg needs about 8.3e15, below 2^53, and only their sum exceeds it.
  for (const char* points : {R"([[0,0],["inf",0]])", R"([[0,0],[0,"nan"]])", R"([[-1e308,0],[1e308,0]])",
                             R"([[0,0],[1e300,0]])", R"([[0,0],[1e17,0],[0,0]])"}) {
    SimBridge s("{}");
    json r = {{"cmd", "stroke"}, {"points", json::parse(points)}, {"mods", {"cmd"}}};
    EXPECT_EQ(s.run(r)["error"], "points out of range") << points;
    // Not even the modifier press may be posted, since a refusal after it would leave cmd held.
    EXPECT_TRUE(s.sim().events.empty()) << points;
  }
}

// maxMs and stopMs beyond one minute are lowered to it.
TEST(Stroke, HugeLimitsAreCapped) {
  SimBridge s("{}");
  json reply = s.run(req(R"({"cmd":"stroke","points":[[0,0],[100000,0]],"maxMs":9e18,"stopMs":1e15})"));
  EXPECT_EQ(reply["px"], 100000);
  json log = logOf(s);
  json drags = ofType(log, 6);
  // 8335 filled-in points, more than 6000: every second one is kept.
  ASSERT_EQ(drags.size(), 4167u);
  EXPECT_EQ(drags.back()["x"], 100000);
  EXPECT_EQ(log.back()["type"], 2);
  EXPECT_EQ(log.back()["t"].get<double>() - drags.back()["t"].get<double>(), 10 + 60000);
}

}  // namespace
}  // namespace db
