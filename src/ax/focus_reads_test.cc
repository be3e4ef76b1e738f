/*
 * Checks the replies of focusedElement and elementAt against a simulated application 7 whose
 * window content is given as JSON. Most calls go straight to the two functions. A few go through
 * run, which takes a command object and whose replies also carry an "id", null here because the
 * requests have none. The scenes share kFields, but each SimBridge is built afresh, so a change
 * made to one simulated app does not reach the next.
 */
#include "ax/focus_reads.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_fixture.h"

namespace db {
namespace {

using sim::SimBridge;

// n must not be negative, because the countdown ends only on reaching zero; for 0 the result is
// empty.
std::string repeat(const std::string& s, int n) {
  std::string o;
  while (n--) o += s;
  return o;
}

// App 7 with a window of the given children; the focus is on "focus" when given.
json scene(const json& kids, const std::string& focus = "") {
  json app = {
      {"pid", 7},
      {"windows",
       {{{"id", "win"}, {"role", "AXWindow"}, {"title", "W"}, {"frame", {0, 0, 800, 600}}, {"children", kids}}}}};
  // Without a focus id the key is left out altogether, which is how the not-found case gets an app
  // with no focused element.
  if (!focus.empty()) app["focusedElement"] = focus;
  return {{"apps", {app}}};
}

// The frames are 20 high and start 30 apart, so a probe at y = 15, 45, 75 and so on falls inside
// exactly one of them. "pw" is marked secure by its subrole and "pw2" by its role, to cover both
// ways.
const json kFields = {
    {{"id", "field"}, {"role", "AXTextField"}, {"description", "Name"}, {"value", "Ada"}, {"frame", {10, 10, 200, 20}}},
    {{"id", "long"}, {"role", "AXStaticText"}, {"value", repeat("x", 200)}, {"frame", {10, 40, 200, 20}}},
    {{"id", "fits"},
     {"role", "AXStaticText"},
     {"value", repeat("\U0001F44D\U0001F3FD", 120)},
     {"frame", {10, 70, 200, 20}}},
    {{"id", "pw"},
     {"role", "AXTextField"},
     {"subrole", "AXSecureTextField"},
     {"title", "Password"},
     {"value", "hunter2"},
     {"frame", {10, 100, 200, 20}}},
    {{"id", "pw2"}, {"role", "AXSecureTextField"}, {"value", "hunter2"}, {"frame", {10, 130, 200, 20}}},
    {{"id", "plain"},
     {"role", "AXButton"},
     {"subrole", "AXButton"},
     {"title", "Go"},
     {"attrs", {{"AXTitleUIElement", {{"element", "field"}}}}},
     {"frame", {10, 160, 50, 20}}},
    {{"id", "bare"}, {"frame", {10, 190, 50, 20}}},
};

TEST(Focused, DescribesTheFocusedElementWithoutItsText) {
  SimBridge s(scene(kFields, "field"));
  // The field's value "Ada" must not appear in this reply, while elementAt does return it for the
  // same element.
  EXPECT_EQ(s.run({{"cmd", "focused"}, {"pid", 7}}),
            (json{{"id", nullptr},
                  {"ok", true},
                  {"found", true},
                  {"role", "TextField"},
                  {"label", "Name"},
                  {"frame", {{"x", 10.0}, {"y", 10.0}, {"w", 200.0}, {"h", 20.0}}}}));
  SimBridge bare(scene(kFields, "bare"));
  // An element without a role is reported as "Unknown", and a missing label leaves the key out
  // instead of giving an empty string.
  EXPECT_EQ(focusedElement(bare.bridge, 7), (json{{"ok", true},
                                                  {"found", true},
                                                  {"role", "Unknown"},
                                                  {"frame", {{"x", 10.0}, {"y", 190.0}, {"w", 50.0}, {"h", 20.0}}}}));
}

TEST(Focused, NothingToDescribe) {
  json notFound = {{"ok", true}, {"found", false}};
  SimBridge none(scene(kFields));
  EXPECT_EQ(focusedElement(none.bridge, 7), notFound);
  EXPECT_EQ(focusedElement(none.bridge, 999), notFound);
  SimBridge odd(scene(kFields));
  // A string where an element belongs counts as no focus, not as an error.
  odd.sim().app(7).attrs["AXFocusedUIElement"] = "not an element";
  EXPECT_EQ(focusedElement(odd.bridge, 7), notFound);
  SimBridge hung(scene(kFields, "field"));
  hung.sim().app(7).responds = false;
  EXPECT_EQ(focusedElement(hung.bridge, 7), notFound);
  // One time-out of 1.5 seconds, so nothing more is asked of the app once the first request has
  // gone unanswered.
  EXPECT_EQ(hung.sim().elapsedMs(), 1500);
}

TEST(ElementAt, ReducedRecordsByPoint) {
  SimBridge s(scene(kFields));
  auto at = [&](double x, double y) {
    json r = elementAt(s.bridge, 7, {x, y});
    // The frame is dropped to keep the comparisons short; the last check of this test covers it.
    r.erase("frame");
    return r;
  };
  EXPECT_EQ(at(15, 15),
            (json{{"ok", true}, {"found", true}, {"role", "TextField"}, {"label", "Name"}, {"value", "Ada"}}));
  // The 200-letter value is left out, yet the next line gets its 120 emoji back whole. Each of
  // those is two code points and eight bytes, 240 and 960 in total, so the length limit cannot be
  // counting either.
  EXPECT_EQ(at(15, 45), (json{{"ok", true}, {"found", true}, {"role", "StaticText"}}));
  EXPECT_EQ(at(15, 75)["value"], repeat("\U0001F44D\U0001F3FD", 120));
  EXPECT_EQ(at(15, 105), (json{{"ok", true},
                               {"found", true},
                               {"role", "TextField"},
                               {"subrole", "SecureTextField"},
                               {"label", "Password"}}));
  EXPECT_EQ(at(15, 135), (json{{"ok", true}, {"found", true}, {"role", "SecureTextField"}}));
  // A subrole equal to the role is not repeated, and the button's own title wins over the text of
  // its title element, "Ada".
  EXPECT_EQ(at(15, 165), (json{{"ok", true}, {"found", true}, {"role", "Button"}, {"label", "Go"}}));
  EXPECT_EQ(at(15, 195), (json{{"ok", true}, {"found", true}, {"role", "Unknown"}}));
  // This point lies inside the 800 by 600 window but outside its children, so the window itself
  // answers.
  EXPECT_EQ(at(700, 500), (json{{"ok", true}, {"found", true}, {"role", "Window"}, {"label", "W"}}));
  EXPECT_EQ(elementAt(s.bridge, 7, {15, 15})["frame"], (json{{"x", 10.0}, {"y", 10.0}, {"w", 200.0}, {"h", 20.0}}));
}

// An empty unlabelled group laid over the window's content (as web pages
// have) lets the point through to the element below; alone it is found.
TEST(ElementAt, EmptyOverlayGroupLetsThePointThrough) {
  json button = {{"role", "AXButton"}, {"title", "Go"}, {"frame", {10, 10, 80, 20}}};
  json overlay = {{"role", "AXGroup"}, {"frame", {0, 0, 800, 600}}};
  json labelled = {{"role", "AXGroup"}, {"description", "Pane"}, {"frame", {0, 0, 800, 600}}};
  // The overlay is the last child and covers both probes. Only the first probe has the button
  // beneath it; at the second the group is reported, not the window behind it.
  SimBridge s(scene({button, overlay}));
  EXPECT_EQ(elementAt(s.bridge, 7, {20, 20})["label"], "Go");
  EXPECT_EQ(elementAt(s.bridge, 7, {500, 500})["role"], "Group");
  SimBridge covered(scene({button, labelled}));
  EXPECT_EQ(elementAt(covered.bridge, 7, {20, 20})["label"], "Pane");
}

TEST(ElementAt, NothingThere) {
  SimBridge s(scene(kFields));
  json notFound = {{"id", nullptr}, {"ok", true}, {"found", false}};
  EXPECT_EQ(s.run({{"cmd", "elementAt"}, {"pid", 7}, {"x", 900}, {"y", 10}}), notFound);
  EXPECT_EQ(s.run({{"cmd", "elementAt"}, {"pid", 8}, {"x", 15}, {"y", 15}}), notFound);
  // Such coordinates do not fit in a float, and the reply must still be a plain not-found.
  EXPECT_EQ(s.run({{"cmd", "elementAt"}, {"pid", 7}, {"x", 1e300}, {"y", -1e300}}), notFound);
}

}  // namespace
}  // namespace db
