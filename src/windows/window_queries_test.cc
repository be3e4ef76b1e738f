/*
 * Checks the window and focus queries directly, without going through commands. The first tests
 * feed a window list entry by entry and ask which window wins at a point; the later ones use a
 * scene with two applications and two modal dialogs. Tests change the simulated desktop between
 * calls, so the order of their steps matters: each expectation holds for the state left by the
 * lines above it.
 */
#include "windows/window_queries.h"

#include <gtest/gtest.h>

#include "core/failure.h"
#include "platform/sim/sim_fixture.h"

namespace db {
namespace {

using sim::SimBridge;

// A desktop whose window list is given entry by entry.
json listScene(json entries) {
  // Both applications are needed because the entries name 501 and 502 as their owners.
  return json{{"apps", {{{"pid", 501}, {"name", "Notes"}}, {{"pid", 502}, {"name", "Terminal"}}}},
              {"frontmost", 501},
              {"windowList", std::move(entries)}};
}

// Reduces the answer to its number, so that a miss and a hit can be compared in one line.
std::optional<uint32_t> topId(SimBridge& s, std::optional<Point> p) {
  auto w = topWindow(s.bridge, p);
  return w ? std::optional<uint32_t>(w->id) : std::nullopt;
}

// Each entry ahead of 9 fails for one reason: layer, opacity, width, height, a pid given as text,
// a fractional number, bounds that are an array, a layer given as text, or not being an object at
// all. Window 9 sits exactly on the limits, with opacity 0.05 and 40 by 40 points, and so is the
// first to qualify.
TEST(TopWindow, SkipsWhatIsNotAnOrdinaryVisibleWindow) {
  SimBridge s(listScene(json::parse(R"([
    {"id": 1, "pid": 502, "layer": 3, "bounds": [0, 0, 500, 500]},
    {"id": 2, "pid": 502, "layer": 0, "alpha": 0.04, "bounds": [0, 0, 500, 500]},
    {"id": 3, "pid": 502, "layer": 0, "bounds": [0, 0, 39, 500]},
    {"id": 4, "pid": 502, "layer": 0, "bounds": [0, 0, 500, 39]},
    {"id": 5, "pid": "502", "layer": 0, "bounds": [0, 0, 500, 500]},
    {"id": 6.5, "pid": 502, "layer": 0, "bounds": [0, 0, 500, 500]},
    {"id": 7, "pid": 502, "layer": 0, "kCGWindowBounds": [0, 0, 500, 500]},
    {"id": 8, "pid": 502, "kCGWindowLayer": "0", "bounds": [0, 0, 500, 500]},
    "not an entry",
    {"id": 9, "pid": 502, "layer": 0, "alpha": 0.05, "title": "Nine", "bounds": [10, 20, 40, 40]},
    {"id": 10, "pid": 501, "layer": 0, "bounds": [0, 0, 1440, 900]}
  ])")));
  auto top = topWindow(s.bridge, std::nullopt);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->id, 9u);
  EXPECT_EQ(top->pid, 502);
  EXPECT_EQ(top->title, "Nine");
  EXPECT_EQ(top->w, 40);
  EXPECT_EQ(top->h, 40);
  // Minimum edges inside, maximum edges outside.
  EXPECT_EQ(topId(s, Point{10, 20}), 9u);
  // Window 9 runs from 10 to 50 across and from 20 to 60 down. A point at 50 or at 60 is already
  // outside it and falls through to window 10 behind.
  EXPECT_EQ(topId(s, Point{49.9, 59.9}), 9u);
  EXPECT_EQ(topId(s, Point{50, 30}), 10u);
  EXPECT_EQ(topId(s, Point{30, 60}), 10u);
  EXPECT_EQ(topId(s, Point{1440, 10}), std::nullopt);
}

TEST(TopWindow, EntryWithoutAlphaOrTitleAndWithNegativeSize) {
  SimBridge s(listScene(json::parse(R"([
    {"id": 4, "pid": 502, "layer": 0, "bounds": [300, 300, -200, -100]}
  ])")));
  // A negative size extends back from the origin: 300 and -200 cover 100 to 300 across, 300 and
  // -100 cover 200 to 300 down. The reported width and height are positive, so the minimum size is
  // met.
  auto top = topWindow(s.bridge, Point{150, 250});
  ASSERT_TRUE(top);
  EXPECT_EQ(top->title, "");
  EXPECT_EQ(top->w, 200);
  EXPECT_EQ(top->h, 100);
  // Missing or non-numeric bounds values count as 0.
  s.sim().windowList = json::parse(R"([{"kCGWindowNumber": 5, "kCGWindowOwnerPID": 1, "kCGWindowLayer": 0,
      "kCGWindowBounds": {"X": "10", "Width": 100, "Height": "x"}}])");
  // The height "x" is no number and counts as 0, which is below 40.
  EXPECT_EQ(topWindow(s.bridge, std::nullopt), std::nullopt);
  s.sim().windowList[0]["kCGWindowBounds"]["Height"] = 50;
  // The text "10" is read as the number 10 and the missing Y as 0, so the left edge is at 10: a
  // point there is inside, one at 9 is not.
  EXPECT_EQ(topId(s, Point{10, 0}), 5u);
  EXPECT_EQ(topId(s, Point{9, 0}), std::nullopt);
}

// Unlike topWindow, ownWindow filters neither by layer nor by size, but it does require the given
// process and a visible window.
TEST(OwnWindow, CountsPanelsAndSmallWindowsOfTheProcessOnly) {
  SimBridge s(listScene(json::parse(R"([
    {"id": 1, "pid": 502, "layer": 0, "bounds": [0, 0, 500, 500]},
    {"id": 2, "pid": 501, "layer": 0, "alpha": 0.04, "bounds": [0, 0, 500, 500]},
    {"id": 3, "pid": 501, "layer": 8, "title": "Inspector", "bounds": [100, 100, 200, 300]},
    {"id": 4, "pid": 501, "bounds": [0, 0, 39, 20]},
    {"id": 5, "pid": 501, "layer": 0, "title": "Doc", "bounds": [0, 0, 1000, 700]}
  ])")));
  // Window 1 belongs to another process and window 2 is too transparent, so the panel on layer 8
  // is the first match.
  auto panel = ownWindow(s.bridge, 501, Point{150, 150});
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->id, 3u);
  EXPECT_EQ(panel->layer, 8);
  EXPECT_EQ(panel->title, "Inspector");
  EXPECT_EQ(panel->w, 200);
  EXPECT_EQ(panel->h, 300);
  // The panel starts at 100, so this point reaches window 4, which is 39 by 20. It has no layer
  // key, which is reported as 0.
  auto small = ownWindow(s.bridge, 501, Point{5, 5});
  ASSERT_TRUE(small);
  EXPECT_EQ(small->id, 4u);
  EXPECT_EQ(small->layer, 0);
  EXPECT_EQ(ownWindow(s.bridge, 501, Point{600, 5})->id, 5u);
  // The one window of 502 ends at 500, and the windows of 501 beneath the point do not count.
  EXPECT_EQ(ownWindow(s.bridge, 502, Point{600, 5}), std::nullopt);
  // The panel is never the top window: the ordinary window beneath it is.
  EXPECT_EQ(topId(s, Point{150, 150}), 1u);
}

// The focused window is not modal, and two modal windows follow it in order. Most tests below
// depend on that order.
const char* kFocusScene = R"({
  "frontmost": 502,
  "apps": [
    {"pid": 501, "name": "Notes", "windows": [
      {"id": "doc", "role": "AXWindow", "title": "Doc", "windowNumber": 11},
      {"id": "save", "role": "AXWindow", "title": "Save?", "modal": true, "windowNumber": 13},
      {"id": "print", "role": "AXWindow", "title": "Print", "modal": true, "windowNumber": 14}
    ], "focusedWindow": "doc"},
    {"pid": 502, "name": "Terminal"}
  ]
})";

// The two sources disagree on purpose: the service says 501 and the workspace 502, so the result
// shows which one answered.
TEST(FrontPid, AsksTheAccessibilityServiceThenTheWorkspace) {
  SimBridge s(kFocusScene);
  s.sim().focusedApp = 501;
  EXPECT_EQ(frontPid(s.bridge), 501);
  s.sim().focusedApp = 0;  // the service reports process 0
  EXPECT_EQ(frontPid(s.bridge), 502);
  s.sim().focusedApp = 501;
  // A failed read falls back to the workspace, and so does a value that is text instead of an
  // element.
  s.sim().systemWideAttrs["AXFocusedApplication"] = json{{"error", kAXErrorCannotComplete}};
  EXPECT_EQ(frontPid(s.bridge), 502);
  s.sim().systemWideAttrs["AXFocusedApplication"] = "Notes";
  EXPECT_EQ(frontPid(s.bridge), 502);
  s.sim().systemWideAttrs.clear();
  s.sim().trusted = false;
  // The count stays the same because an untrusted process must not even try to read through the
  // service.
  int reads = s.sim().totalReads;
  EXPECT_EQ(frontPid(s.bridge), 502);
  EXPECT_EQ(s.sim().totalReads, reads);
  s.sim().frontmost.reset();
  EXPECT_EQ(frontPid(s.bridge), std::nullopt);
}

// A window number of 0, no focused window and missing trust all give an absent result. Each state
// is restored before the next is tried, so that one cause is tested at a time.
TEST(FocusedWindowId, NumberOfTheFocusedWindowOrAbsent) {
  SimBridge s(kFocusScene);
  EXPECT_EQ(focusedWindowId(s.bridge, 501), 11u);
  s.sim().node("doc").windowNumber = 0;
  EXPECT_EQ(focusedWindowId(s.bridge, 501), std::nullopt);
  s.sim().node("doc").windowNumber = 11;
  s.sim().app(501).focusedWindow = "";
  EXPECT_EQ(focusedWindowId(s.bridge, 501), std::nullopt);
  s.sim().app(501).focusedWindow = "doc";
  s.sim().trusted = false;
  EXPECT_EQ(focusedWindowId(s.bridge, 501), std::nullopt);
}

TEST(FocusedWindowId, AStuckAppIsGivenUpAfterOneAndAHalfSeconds) {
  SimBridge s(kFocusScene);
  s.sim().app(501).responds = false;
  EXPECT_EQ(focusedWindowId(s.bridge, 501), std::nullopt);
  // This is simulated time, so the test itself does not have to wait for it.
  EXPECT_EQ(std::lround(s.sim().elapsedMs()), 1500);
}

// The focused document window is passed over because it is not modal. Ignoring its number 11
// therefore changes nothing, and dialog 13 is still found.
TEST(ModalDialog, TheFirstModalWindowDecides) {
  SimBridge s(kFocusScene);
  auto d = modalDialog(s.bridge, 501, std::nullopt);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->id, 13u);
  EXPECT_EQ(d->title, "Save?");
  EXPECT_EQ(modalDialog(s.bridge, 501, 11u)->id, 13u);
  // Ignoring the first dialog ends the search, though a second one follows.
  EXPECT_EQ(modalDialog(s.bridge, 501, 13u), std::nullopt);
  // A modal flag that is not the boolean true, or a window without a number, is passed over.
  s.sim().node("save").attrs["AXModal"] = 1;
  // The number 1 does not count as true, so the search goes on to 14.
  EXPECT_EQ(modalDialog(s.bridge, 501, std::nullopt)->id, 14u);
  s.sim().node("save").attrs["AXModal"] = true;
  s.sim().node("save").windowNumber = 0;
  EXPECT_EQ(modalDialog(s.bridge, 501, std::nullopt)->id, 14u);
  // Dialog 14 is still the one found, since 13 has no number at this point. A missing title
  // becomes an empty one.
  s.sim().node("print").attrs.erase("AXTitle");
  EXPECT_EQ(modalDialog(s.bridge, 501, std::nullopt)->title, "");
  s.sim().trusted = false;
  EXPECT_EQ(modalDialog(s.bridge, 501, std::nullopt), std::nullopt);
}

// Turns the exception into a value: the message of the refusal, or an empty string when nothing
// was thrown.
std::string refusal(SimBridge& s, int32_t pid, std::optional<uint32_t> windowId) {
  try {
    refuseIfBlocked(s.bridge, pid, windowId);
  } catch (const Failure& f) {
    return f.message();
  }
  return "";
}

TEST(RefuseIfBlocked, NamesBothWindowsAndCutsTheTitleAtSixtyCharacters) {
  SimBridge s(kFocusScene);
  EXPECT_EQ(refusal(s, 501, std::nullopt), "");
  // Without a window there is nothing to block, and the function returns before it reads anything.
  EXPECT_EQ(s.sim().totalReads, 0);
  EXPECT_EQ(refusal(s, 501, 11), "BLOCKED_BY_DIALOG:11:13:Save?");
  // A dialog does not block itself: its own number is the one to ignore.
  EXPECT_EQ(refusal(s, 501, 13), "");
  // 59 letters, then an emoji family and a letter with two combining marks:
  // each counts as one character.
  std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  std::string marked = "e\u0301\u0323";
  // 59 letters and the family make 60 characters, so the marked letter is the first to be cut.
  s.sim().node("save").attrs["AXTitle"] = std::string(59, 'a') + family + marked + "tail";
  EXPECT_EQ(refusal(s, 501, 11), "BLOCKED_BY_DIALOG:11:13:" + std::string(59, 'a') + family);
  // With 58 letters the family is the 59th character and the marked letter the 60th, so both stay
  // whole and just the tail is cut.
  s.sim().node("save").attrs["AXTitle"] = std::string(58, 'a') + family + marked + "tail";
  EXPECT_EQ(refusal(s, 501, 11), "BLOCKED_BY_DIALOG:11:13:" + std::string(58, 'a') + family + marked);
  s.sim().node("save").attrs["AXTitle"] = "";
  // The last colon stays with an empty title, so the message keeps its number of fields.
  EXPECT_EQ(refusal(s, 501, 11), "BLOCKED_BY_DIALOG:11:13:");
}

}  // namespace
}  // namespace db
