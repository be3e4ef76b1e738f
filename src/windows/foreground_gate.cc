#include "windows/foreground_gate.h"

#include "core/args.h"
#include "core/failure.h"
#include "core/text.h"
#include "windows/activation.h"
#include "windows/window_queries.h"

namespace db {

namespace {

// Time to bring the application to the front (phase A).
constexpr double kAppDeadline = 1.5;
// Time watched after each attempt while the application is not in front.
constexpr double kWatchAfterAttempt = 0.3;
// Run-loop wait between two checks while the application is not in front.
constexpr double kAppCheckInterval = 0.02;
// Time to bring the window to the front once the application is (phase B).
constexpr double kWindowDeadline = 1.2;
// Run-loop wait after each attempt once the application is in front.
constexpr double kWindowCheckInterval = 0.15;
// An untitled window of the target's application narrower or lower than
// this is taken to belong to the target.
constexpr double kSmallWindowWidth = 900;
constexpr double kSmallWindowHeight = 600;
// Longest window title quoted in a refusal, in user-perceived characters.
constexpr size_t kTitleLimit = 60;
// Times closer than this count as reached, so that the rounding of many
// added waits never buys an extra turn.
constexpr double kTimeSlack = 1e-6;

// True while the clock is before t.
bool before(Bridge& b, double t) { return b.platform.clock.now() < t - kTimeSlack; }

// Runs the request thread's run loop for seconds.
void spin(Bridge& b, double seconds) { b.platform.clock.runUntil(b.platform.clock.now() + seconds); }

// One activation attempt; only the state it leaves behind counts, so its
// refusals ("not running", a dialog, a closed window) are dropped.
void attempt(Bridge& b, int32_t pid, std::optional<uint32_t> windowId) {
  try {
    activate(b, pid, windowId);
  } catch (const Failure&) {
  }
}

// The localized name of pid's running application, or nullopt.
std::optional<std::string> appName(Bridge& b, int32_t pid) {
  auto app = b.platform.workspace.runningApplication(pid);
  return app ? app->name : std::nullopt;
}

// The target is in front: the application, and the window when one is named.
bool targetReady(Bridge& b, int32_t pid, std::optional<uint32_t> windowId, std::optional<Point> point) {
  if (frontPid(b) != pid) return false;
  return !windowId || windowReady(b, pid, *windowId, point);
}

// Phase A: attempts every 0.3 s with checks every 0.02 s until 1.5 s have
// passed; the last attempt gets its full watch. Throws "NOT_FRONT:".
void bringAppForward(Bridge& b, int32_t pid, std::optional<uint32_t> windowId, std::optional<Point> point) {
  double deadline = b.platform.clock.now() + kAppDeadline;
  do {
    attempt(b, pid, windowId);
    double watchEnd = b.platform.clock.now() + kWatchAfterAttempt;
    while (before(b, watchEnd)) {
      spin(b, kAppCheckInterval);
      if (targetReady(b, pid, windowId, point)) return;
    }
  } while (before(b, deadline));
  auto front = frontPid(b);
  std::string name = front ? appName(b, *front).value_or("no app") : "no app";
  throw Failure("NOT_FRONT:" + std::to_string(front.value_or(0)) + ":" + name);
}

// Phase B: the application is in front; attempts every 0.15 s until the
// window is ready or 1.2 s have passed. Throws "NOT_FRONT_WINDOW:".
void bringWindowForward(Bridge& b, int32_t pid, uint32_t windowId, std::optional<Point> point) {
  double deadline = b.platform.clock.now() + kWindowDeadline;
  do {
    attempt(b, pid, windowId);
    spin(b, kWindowCheckInterval);
    if (windowReady(b, pid, windowId, point)) return;
  } while (before(b, deadline));
  auto top = topWindow(b, point);
  std::string owner = top ? appName(b, top->pid).value_or("nothing") : "nothing";
  throw Failure("NOT_FRONT_WINDOW:" + std::to_string(windowId) + ":" + std::to_string(top ? top->id : 0) + ":" + owner +
                ":" + (top ? graphemePrefix(top->title, kTitleLimit) : ""));
}

}  // namespace

bool windowReady(Bridge& b, int32_t pid, uint32_t windowId, std::optional<Point> point) {
  if (!point && focusedWindowId(b, pid) == windowId) return true;
  auto top = topWindow(b, point);
  if (!top) return !point;
  if (top->id == windowId) return true;
  return top->pid == pid && top->title.empty() && (top->w < kSmallWindowWidth || top->h < kSmallWindowHeight);
}

void ensureFront(Bridge& b, const json& front, std::optional<Point> point) {
  if (!argNum(front, "pid")) return;
  int32_t pid = *argInt32(front, "pid");
  auto windowId = argWindowId(front, "windowId");
  refuseIfBlocked(b, pid, windowId);
  if (frontPid(b) != pid) return bringAppForward(b, pid, windowId, point);
  if (!windowId || windowReady(b, pid, *windowId, point)) return;
  bringWindowForward(b, pid, *windowId, point);
}

}  // namespace db
