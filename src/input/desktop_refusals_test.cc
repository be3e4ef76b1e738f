// A desktop that cannot deliver input to one process, or cannot post input
// at all, refuses before anything is posted.
#include <gtest/gtest.h>

#include "platform/sim/sim_fixture.h"
#include "server/request_loop.h"

namespace db {
namespace {

using sim::SimDesktop;

// The simulated event system with the refusals of a desktop set on it.
class RefusingEvents : public EventSystem {
 public:
  explicit RefusingEvents(EventSystem& inner) : inner_(inner) {}
  Point pointerLocation() override { return inner_.pointerLocation(); }
  void post(const Event& e) override { inner_.post(e); }
  void postToPid(int32_t pid, const Event& e) override { inner_.postToPid(pid, e); }
  std::optional<std::string> perProcessDeliveryMissing() override { return noPerProcess; }
  std::optional<std::string> cannotPost(const Event& e) override {
    // Keys get their own reason first; a mouse event ignores noKeys and is stopped only by
    // noPosting.
    if (noKeys && (e.type == kCGEventKeyDown || e.type == kCGEventKeyUp)) return noKeys;
    return noPosting;
  }
  // Unset means no refusal; tests set and clear them while the bridge is in use.
  std::optional<std::string> noPerProcess, noPosting, noKeys;

 private:
  EventSystem& inner_;
};

// Members are built in declaration order, each from earlier ones: events from desktop, platform
// from both, bridge from platform. Declaring desktop later would have the others use it before it
// exists.
struct RefusingBridge {
  explicit RefusingBridge(const json& scene)
      : desktop(SimDesktop::fromScene(scene)),
        events(desktop->platform().events),
        platform(withEvents()),
        bridge(platform) {}
  Platform withEvents() {
    Platform p = desktop->platform();
    // Only the event system is swapped; the rest stays the simulated desktop's, and whatever is
    // posted still reaches it through the wrapper.
    return Platform{p.ax, p.windows, events, p.workspace, p.clock, p.capture, p.text};
  }
  json run(const json& request) { return answerLine(bridge, request.dump()); }
  std::unique_ptr<SimDesktop> desktop;
  RefusingEvents events;
  Platform platform;
  Bridge bridge;
};

// The window holds the clicked point (300, 300), and its number 11 and pid 501 match the front
// object used below, so a refusal cannot come from a wrong target.
json scene() {
  return json::parse(R"({
    "frontmost": 501,
    "apps": [{"pid": 501, "name": "Notes", "windows": [
      {"id": "doc", "role": "AXWindow", "title": "Doc", "windowNumber": 11}]}],
    "windowList": [{"id": 11, "pid": 501, "layer": 0, "title": "Doc", "bounds": [100, 100, 1000, 700], "onscreen": true}]
  })");
}

json failed(const std::string& error) { return {{"id", nullptr}, {"ok", false}, {"error", error}}; }

TEST(DesktopRefusals, EveryBackgroundRequestRefusedWithTheDesktopsReason) {
  json front = {{"pid", 501}, {"windowId", 11}};
  const json requests[] = {
      {{"cmd", "click"}, {"x", 300}, {"y", 300}},
      {{"cmd", "type"}, {"text", "hi"}},
      {{"cmd", "key"}, {"code", 0}},
      {{"cmd", "scroll"}, {"x", 300}, {"y", 300}, {"dy", 3}},
      {{"cmd", "click"}, {"x", 300}, {"y", 300}, {"front", json::object()}},  // checked before the front object
  };
  for (json r : requests) {
    // A fresh desktop per request keeps the log and the clock at zero for the checks below.
    RefusingBridge b(scene());
    b.events.noPerProcess = "no delivery to one process here";
    r["background"] = true;
    if (!r.contains("front")) r["front"] = front;
    EXPECT_EQ(b.run(r), failed("NEEDS_FRONT:no delivery to one process here")) << r;
    EXPECT_TRUE(b.desktop->events.empty()) << r;
    // No virtual time passed, so the refusal came before any pause.
    EXPECT_EQ(b.desktop->elapsedMs(), 0) << r;
  }
}

TEST(DesktopRefusals, FrontInputRefusedBeforeTheFirstEvent) {
  RefusingBridge b(scene());
  b.events.noPosting = "input cannot be driven here";
  for (const json& r : {json{{"cmd", "click"}, {"x", 300}, {"y", 300}}, json{{"cmd", "type"}, {"text", "hi"}}}) {
    // The reason is the whole error here, without the NEEDS_FRONT: prefix of a background refusal.
    EXPECT_EQ(b.run(r), failed("input cannot be driven here")) << r;
    EXPECT_TRUE(b.desktop->events.empty()) << r;
  }
  // A desktop that refuses keys only still clicks.
  b.events.noPosting.reset();
  b.events.noKeys = "no keys";
  EXPECT_EQ(b.run({{"cmd", "key"}, {"code", 0}}), failed("no keys"));
  EXPECT_TRUE(b.desktop->events.empty());
  // The log was still empty after the refusals, so the events found next are this click's.
  EXPECT_EQ(b.run({{"cmd", "click"}, {"x", 300}, {"y", 300}})["ok"], true);
  EXPECT_FALSE(b.desktop->events.empty());
}

}  // namespace
}  // namespace db
