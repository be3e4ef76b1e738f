/*
 * Runs the attribute readers against one simulated scene whose nodes each hold a particular kind
 * of value or error. Besides the results, the tests look at the simulator's own records: read
 * counts, the log of set and perform calls, and a simulated clock. These show which requests were
 * sent and how long the reader would have waited. Every test builds its own SimBridge, so counts,
 * log and clock start afresh.
 */
#include "ax/readers.h"

#include <gtest/gtest.h>

#include "core/failure.h"
#include "platform/sim/sim_fixture.h"

namespace db {
namespace {

using sim::SimBridge;

// Node "n" holds one attribute of nearly every value kind. "failing" has both a window number and
// an error code, to show that the code decides.
const char* kScene = R"({"apps": [{"pid": 7, "windows": [{"id": "win", "role": "AXWindow", "windowNumber": 10,
  "children": [
    {"id": "n", "attrs": {"AXValue": 42, "AXTitle": "T", "AXHelp": 2.5, "AXSelected": true, "AXEnabled": false,
                          "AXPosition": {"point": [3, 4]}, "AXSize": {"size": [-5, 6]}, "AXURL": {"other": "url"},
                          "AXNothing": null, "AXSub": {"element": "m"}, "AXCount": 7}},
    {"id": "m", "attrs": {"AXPosition": {"point": [1, 2]}}},
    {"id": "swapped", "attrs": {"AXPosition": {"size": [1, 2]}, "AXSize": {"point": [3, 4]}}},
    {"id": "strings", "attrs": {"AXPosition": "1,2", "AXSize": {"size": [3, 4]}}},
    {"id": "slow", "attrs": {"AXChildren": {"error": -25204}}},
    {"id": "odd", "attrs": {"AXChildren": "none"}},
    {"id": "zero", "windowNumber": 0},
    {"id": "failing", "windowNumber": 5, "windowCode": -25202},
    {"id": "btn", "actions": ["AXPress"], "refuse": {"AXShowMenu": -25200}}
  ]}]}]})";

TEST(Readers, StringsNumbersAndOtherValues) {
  SimBridge s(kScene);
  Bridge& b = s.bridge;
  Element n = s.sim().elementOf("n");
  // Numbers arrive as doubles, yet a whole one must read "42" with no decimal part.
  EXPECT_EQ(str(b, n, "AXValue"), "42");
  EXPECT_EQ(str(b, n, "AXHelp"), "2.5");
  EXPECT_EQ(str(b, n, "AXTitle"), "T");
  EXPECT_EQ(str(b, n, "AXSelected"), "1");
  EXPECT_EQ(str(b, n, "AXEnabled"), "0");
  // In order: a point, a value of another kind, null, an element and an attribute that does not
  // exist.
  for (const char* other : {"AXPosition", "AXURL", "AXNothing", "AXSub", "AXMissing"})
    EXPECT_EQ(str(b, n, other), std::nullopt) << other;
  auto nothing = attr(b, n, "AXNothing");  // read, and empty
  ASSERT_TRUE(nothing.has_value());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(*nothing));
  EXPECT_FALSE(attr(b, n, "AXMissing").has_value());
  EXPECT_EQ(elementAttr(b, n, "AXSub"), s.sim().elementOf("m"));
  EXPECT_EQ(intAttr(b, n, "AXCount"), 7);
  // "AXValue" is the number 42 here, and boolAttr does not convert numbers.
  EXPECT_EQ(boolAttr(b, n, "AXValue"), std::nullopt);
}

TEST(Readers, Frames) {
  SimBridge s(kScene);
  Bridge& b = s.bridge;
  EXPECT_EQ(frame(b, s.sim().elementOf("n")), (Rect{3, 4, -5, 6}));       // as the service gives it
  EXPECT_EQ(frame(b, s.sim().elementOf("m")), std::nullopt);              // position without size
  EXPECT_EQ(frame(b, s.sim().elementOf("swapped")), (Rect{0, 0, 0, 0}));  // wrong kinds read as zeros
  // A string is no position, even next to a valid size.
  EXPECT_EQ(frame(b, s.sim().elementOf("strings")), std::nullopt);
  // Without a position the size is not asked for.
  EXPECT_EQ(frame(b, s.sim().elementOf("slow")), std::nullopt);
  EXPECT_EQ(s.sim().reads["n:slow"], 1);
}

TEST(Readers, ChildrenAndTheTimeOutFlag) {
  SimBridge s(kScene);
  Bridge& b = s.bridge;
  Children win = children(b, s.sim().elementOf("win"));
  EXPECT_EQ(win.list.size(), 9u);
  EXPECT_EQ(win.list[1], s.sim().elementOf("m"));
  EXPECT_FALSE(win.timedOut);
  Children slow = children(b, s.sim().elementOf("slow"));
  EXPECT_TRUE(slow.list.empty());
  // The scene's code -25204 is kAXErrorCannotComplete, the one error that sets the flag.
  EXPECT_TRUE(slow.timedOut);
  Children odd = children(b, s.sim().elementOf("odd"));
  EXPECT_TRUE(odd.list.empty());
  EXPECT_FALSE(odd.timedOut);
  // An unsupported attribute is an ordinary error, so the flag stays false; so does an element
  // that names no node, below.
  s.sim().node("n").attrs["AXChildren"] = {{"error", kAXErrorAttributeUnsupported}};
  EXPECT_FALSE(children(b, s.sim().elementOf("n")).timedOut);
  EXPECT_FALSE(children(b, Element{nullptr, "n:gone"}).timedOut);
  // A hung application: empty, flagged, after the 1.5-second time-out.
  Element app = appElement(b, 7);
  // The app stops responding only after appElement has shortened its time-out, so the wait below
  // is 1500 ms and not the 6 seconds it starts with.
  s.sim().app(7).responds = false;
  Children hung = children(b, app);
  EXPECT_TRUE(hung.timedOut);
  EXPECT_EQ(s.sim().elapsedMs(), 1500);
}

TEST(Readers, WindowNumbers) {
  SimBridge s(kScene);
  EXPECT_EQ(windowID(s.bridge, s.sim().elementOf("win")), 10u);
  // A number of 0, a failing call and a node with no number all come out as absent.
  for (const char* id : {"zero", "failing", "n"})
    EXPECT_EQ(windowID(s.bridge, s.sim().elementOf(id)), std::nullopt) << id;
}

TEST(Readers, ApplicationElementsGetTheTimeOut) {
  SimBridge s(kScene);
  // The starting value is checked first, so that the 1.5 below is shown to come from appElement.
  EXPECT_EQ(s.sim().app(7).timeout, 6.0f);
  EXPECT_EQ(appElement(s.bridge, 7), s.sim().appElementOf(7));
  EXPECT_EQ(s.sim().app(7).timeout, 1.5f);
}

TEST(Readers, WebAccessibilityIsAskedOncePerProcess) {
  SimBridge s(kScene);
  EXPECT_TRUE(enableWebAccessibility(s.bridge, 7));
  // The shorter time-out shows that the request went through appElement.
  EXPECT_EQ(s.sim().app(7).timeout, 1.5f);
  EXPECT_FALSE(enableWebAccessibility(s.bridge, 7));
  EXPECT_TRUE(enableWebAccessibility(s.bridge, 8));  // not running: still asked once, still recorded
  EXPECT_FALSE(enableWebAccessibility(s.bridge, 8));
  // Four entries for four calls: each first call sets both attributes, and the repeated calls send
  // nothing.
  EXPECT_EQ(s.sim().axLog, (std::vector<std::string>{
                               "set app:7 AXManualAccessibility true", "set app:7 AXEnhancedUserInterface true",
                               "set app:8 AXManualAccessibility true", "set app:8 AXEnhancedUserInterface true"}));
  EXPECT_EQ(s.bridge.webAccessibilityAsked, (std::set<int32_t>{7, 8}));
  EXPECT_EQ(s.sim().elapsedMs(), 0);  // the pause belongs to the snapshot
}

TEST(Readers, PerformReportsRefusals) {
  SimBridge s(kScene);
  Element btn = s.sim().elementOf("btn");
  EXPECT_NO_THROW(perform(s.bridge, btn, "AXPress"));
  struct Case {
    const char* action;
    const char* message;
  };
  // The scene gives "AXShowMenu" its refusal code. "AXPick" is not among the button's actions, and
  // the simulator answers that with -25206.
  for (const Case& c : {Case{"AXShowMenu", "The app refused AXShowMenu (-25200)."},
                        Case{"AXPick", "The app refused AXPick (-25206)."}}) {
    try {
      perform(s.bridge, btn, c.action);
      // Reached only when perform did not throw.
      ADD_FAILURE() << c.action;
    } catch (const Failure& f) {
      EXPECT_EQ(f.message(), c.message);
    }
  }
  // Refused actions are logged as well, and each appears once, so perform does not retry.
  EXPECT_EQ(s.sim().axLog,
            (std::vector<std::string>{"perform n:btn AXPress", "perform n:btn AXShowMenu", "perform n:btn AXPick"}));
}

TEST(Readers, NumberText) {
  struct Case {
    double d;
    const char* text;
  };
  // 0.1 must not become 0.10000000000000001, while 1/3 keeps sixteen digits, enough to read back
  // the same double.
  for (const Case& c :
       {Case{42, "42"}, Case{-7, "-7"}, Case{0.5, "0.5"}, Case{0.1, "0.1"}, Case{1.0 / 3, "0.3333333333333333"}})
    EXPECT_EQ(numberText(c.d), c.text) << c.d;
}

}  // namespace
}  // namespace db
