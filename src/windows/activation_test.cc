/*
 * Sends activate and setFrame requests to a simulated desktop and checks both the reply and axLog,
 * the ordered record of changes made to that desktop. Each bridge starts from activationScene(),
 * sometimes edited first, so no state passes from one test to the next. The setFrame tests share a
 * request builder and one expected log, kApplied, which they look for alone, twice after a retry,
 * or between two attribute writes. Waits run on simulated time, so elapsed milliseconds can be
 * checked too.
 */
#include "windows/activation.h"

#include <gtest/gtest.h>

#include "core/failure.h"
#include "platform/sim/sim_fixture.h"

namespace db {
namespace {

using sim::SimBridge;
using sim::SimDesktop;
using Log = std::vector<std::string>;

// App 501 starts behind 502, so finding it in front proves an activation. Window 11 offers AXRaise
// and 12 does not, 502 has no windows, and 504 is listed but already terminated.
json activationScene() {
  return json::parse(R"({
    "frontmost": 502,
    "apps": [
      {"pid": 501, "name": "Notes", "windows": [
        {"id": "doc", "role": "AXWindow", "title": "Doc", "frame": [100, 100, 600, 400],
         "windowNumber": 11, "actions": ["AXRaise"]},
        {"id": "other", "role": "AXWindow", "title": "Other", "frame": [0, 0, 300, 300], "windowNumber": 12}
      ]},
      {"pid": 502, "name": "Terminal"},
      {"pid": 504, "name": "Gone", "terminated": true}
    ]
  })");
}

TEST(Activate, RefusesAppsThatAreNotRunning) {
  SimBridge s(activationScene());
  // 777 is absent from the scene while 504 is present but terminated; both must give the same
  // error.
  for (int pid : {777, 504}) EXPECT_EQ(s.run({{"cmd", "activate"}, {"pid", pid}})["error"], "That app isn't running.");
  EXPECT_TRUE(s.sim().axLog.empty());
}

TEST(Activate, UnhidesAndActivatesWithoutTrust) {
  json scene = activationScene();
  // Hidden is set so that an unhide step is needed; it has to come before the activation in the
  // log.
  scene["apps"][0]["hidden"] = true;
  scene["trusted"] = false;
  SimBridge s(scene);
  // The request carries no id, so the reply's id is null, and windowId appears in the reply only
  // when one was asked for.
  EXPECT_EQ(s.run({{"cmd", "activate"}, {"pid", 501}}), (json{{"id", nullptr}, {"ok", true}}));
  EXPECT_EQ(s.sim().axLog, (Log{"unhide 501", "activate 501 1"}));
  EXPECT_FALSE(s.sim().app(501).info.hidden);
  EXPECT_EQ(s.sim().frontmost, 501);
}

TEST(Activate, RaisesTheWindowAndMakesItMain) {
  SimBridge s(activationScene());
  EXPECT_EQ(s.run({{"cmd", "activate"}, {"pid", 501}, {"windowId", 12}}),
            (json{{"id", nullptr}, {"ok", true}, {"windowId", 12}}));
  // Window 12 has no raise action: the refusal is not looked at.
  EXPECT_EQ(s.sim().axLog, (Log{"activate 501 1", "perform n:other AXRaise", "set n:other AXMain true"}));
  // The main window changes even though the raise before it was refused, so one failed step must
  // not end the sequence.
  EXPECT_EQ(s.sim().app(501).mainWindow, "other");
}

TEST(Activate, AClosedWindowFailsAfterTheAppIsActivated) {
  SimBridge s(activationScene());
  EXPECT_EQ(s.run({{"cmd", "activate"}, {"pid", 501}, {"windowId", 99}})["error"],
            "That window isn't open any more (window 99).");
  // An error reply does not mean that nothing happened: the activation is done before the window
  // is looked up and is not undone.
  EXPECT_EQ(s.sim().axLog, (Log{"activate 501 1"}));
  EXPECT_EQ(s.sim().frontmost, 501);
}

TEST(Activate, ADialogBlocksBeforeAnythingChanges) {
  json scene = activationScene();
  scene["apps"][0]["hidden"] = true;
  scene["apps"][0]["windows"].push_back(
      {{"id", "dlg"}, {"role", "AXWindow"}, {"title", "Save?"}, {"modal", true}, {"windowNumber", 13}});
  SimBridge s(scene);
  // The error holds the requested window, the dialog's window and the dialog's title, here 11, 13
  // and "Save?".
  EXPECT_EQ(s.run({{"cmd", "activate"}, {"pid", 501}, {"windowId", 11}})["error"], "BLOCKED_BY_DIALOG:11:13:Save?");
  EXPECT_TRUE(s.sim().axLog.empty());
  EXPECT_TRUE(s.sim().app(501).info.hidden);
}

// Passing nullptr leaves windowId out of the request altogether, which selects the focused window.
json setFrameRequest(json windowId = 11) {
  json r = {{"cmd", "setFrame"}, {"pid", 501}, {"x", 200}, {"y", 150}, {"w", 800}, {"h", 500}};
  if (!windowId.is_null()) r["windowId"] = windowId;
  return r;
}

// Order matters as much as content here: size, position, then the same size again.
const Log kApplied = {"set n:doc AXSize {\"size\":[800.0,500.0]}", "set n:doc AXPosition {\"point\":[200.0,150.0]}",
                      "set n:doc AXSize {\"size\":[800.0,500.0]}"};

TEST(SetFrame, SizePositionSizeThenReadsTheFrameBack) {
  SimBridge s(activationScene());
  // All four values differ from the starting frame of 100, 100, 600, 400, so a move that did
  // nothing could not pass.
  EXPECT_EQ(s.run(setFrameRequest()),
            (json{{"id", nullptr}, {"ok", true}, {"x", 200}, {"y", 150}, {"w", 800}, {"h", 500}}));
  EXPECT_EQ(s.sim().axLog, kApplied);
  // A window that lands where it was asked to costs no pause.
  EXPECT_EQ(s.sim().elapsedMs(), 0);
  // Without a window number: the focused window.
  SimBridge f(activationScene());
  EXPECT_EQ(f.run(setFrameRequest(nullptr))["x"], 200);
  EXPECT_EQ(f.sim().axLog, kApplied);
}

TEST(SetFrame, EnhancedUserInterfaceIsOffOnlyForTheMove) {
  SimBridge s(activationScene());
  // Writing the attribute straight into the simulated app leaves no log line, so the log holds
  // only what the request did.
  s.sim().app(501).attrs["AXEnhancedUserInterface"] = true;
  EXPECT_EQ(s.run(setFrameRequest())["ok"], true);
  Log want = {"set app:501 AXEnhancedUserInterface false"};
  want.insert(want.end(), kApplied.begin(), kApplied.end());
  want.push_back("set app:501 AXEnhancedUserInterface true");
  EXPECT_EQ(s.sim().axLog, want);
  // Off, unreadable or not a boolean: left alone.
  for (json v : {json(false), json("1"), json(1), json{{"error", kAXErrorCannotComplete}}}) {
    SimBridge t(activationScene());
    // The values 1 and "1" could pass for true, but only a real boolean true may cause the switch
    // off and on.
    t.sim().app(501).attrs["AXEnhancedUserInterface"] = v;
    EXPECT_EQ(t.run(setFrameRequest())["ok"], true);
    EXPECT_EQ(t.sim().axLog, kApplied) << v;
  }
}

// Makes the window land off by (dx, dy) from every requested position.
void landOffBy(SimDesktop& d, double dx, double dy) {
  // The hook stores the shifted point yet reports success, so the miss shows only when the frame
  // is read back. The shift is added to the requested point, not the current one, so a second
  // attempt misses by the same amount.
  d.node("doc").setHooks["AXPosition"] = [dx, dy](SimDesktop& sim, const Value& v) {
    Point p = std::get<Point>(v);
    sim.node("doc").attrs["AXPosition"] = json{{"point", {p.x + dx, p.y + dy}}};
    return kAXSuccess;
  };
}

TEST(SetFrame, OneSecondAttemptAfterAPauseWhenTheOriginIsEightPointsOff) {
  struct Case {
    double dx, dy;
    bool retried;
  };
  // Each axis is judged alone: 7.9 on both is about 11 points away diagonally and still passes,
  // while 8 on one axis, in either direction, is enough to retry. The 5000 case shows that even a
  // large miss gets just one more attempt.
  for (Case c : {Case{7.9, -7.9, false}, Case{8, 0, true}, Case{0, -8, true}, Case{5000, 5000, true}}) {
    SimBridge s(activationScene());
    landOffBy(s.sim(), c.dx, c.dy);
    json r = s.run(setFrameRequest());
    std::string what = std::to_string(c.dx) + "," + std::to_string(c.dy);
    // A miss that remains is still ok, and the reply gives the real origin: a dx of 8 yields x
    // 208.
    EXPECT_EQ(r, (json{{"id", nullptr}, {"ok", true}, {"x", 200 + c.dx}, {"y", 150 + c.dy}, {"w", 800}, {"h", 500}}))
        << what;
    Log want = kApplied;
    if (c.retried) want.insert(want.end(), kApplied.begin(), kApplied.end());
    EXPECT_EQ(s.sim().axLog, want) << what;
    EXPECT_EQ(std::lround(s.sim().elapsedMs()), c.retried ? 150 : 0) << what;
    // The last write is stamped 150 ms, which places the pause between the attempts and not after
    // the second.
    EXPECT_EQ(std::lround(s.sim().axLogMs.back()), c.retried ? 150 : 0) << what;
  }
}

TEST(SetFrame, AnUnreadableFrameRepliesZerosAndStillRestores) {
  SimBridge s(activationScene());
  s.sim().app(501).attrs["AXEnhancedUserInterface"] = true;
  s.sim().node("doc").attrs.erase("AXSize");
  // The size writes must fail as well, or they could put back the attribute just erased and make
  // the frame readable again.
  s.sim().node("doc").setRules["AXSize"] = {{"code", kAXErrorFailure}};
  EXPECT_EQ(s.run(setFrameRequest()), (json{{"id", nullptr}, {"ok", true}, {"x", 0}, {"y", 0}, {"w", 0}, {"h", 0}}));
  // Eight entries: attribute off, three writes, three more for the second attempt, attribute on.
  // Refused writes are logged too.
  EXPECT_EQ(s.sim().axLog.size(), 8u);
  EXPECT_EQ(s.sim().axLog.back(), "set app:501 AXEnhancedUserInterface true");
  EXPECT_EQ(std::lround(s.sim().elapsedMs()), 150);
}

TEST(SetFrame, AMissingWindowFailsBeforeAnythingIsTouched) {
  SimBridge s(activationScene());
  // With the attribute on, switching it off before the window is found would show up in axLog.
  s.sim().app(501).attrs["AXEnhancedUserInterface"] = true;
  EXPECT_EQ(s.run(setFrameRequest(99))["error"], "That window isn't open any more (window 99).");
  EXPECT_EQ(s.run({{"cmd", "setFrame"}, {"pid", 502}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}})["error"],
            "That app has no open window to read.");
  EXPECT_TRUE(s.sim().axLog.empty());
}

}  // namespace
}  // namespace db
