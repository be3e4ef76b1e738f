/*
 * Checks which window rootWindow picks, by number and by its fallback order, in a simulated scene
 * of two apps. The tests compare the element found with the scene's own, and failureOf turns a
 * thrown Failure into its message. The fallback test takes the candidates away one after another,
 * so its steps depend on their order.
 */
#include "ax/root_window.h"

#include <gtest/gtest.h>

#include "core/failure.h"
#include "platform/sim/sim_fixture.h"

namespace db {
namespace {

using sim::SimBridge;

// App 7 with windows a (10), b (number unreadable), c (0) and d (11); app 8 with window e (12).
json scene() {
  return json::parse(R"({"apps": [
    {"pid": 7, "windows": [{"id": "a", "role": "AXWindow", "windowNumber": 10},
                           {"id": "b", "role": "AXWindow", "windowNumber": 20, "windowCode": -25200},
                           {"id": "c", "role": "AXWindow", "windowNumber": 0},
                           {"id": "d", "role": "AXWindow", "windowNumber": 11}],
     "focusedWindow": "d", "mainWindow": "c"},
    {"pid": 8, "windows": [{"id": "e", "role": "AXWindow", "windowNumber": 12}]}]})");
}

// An empty result means that no Failure was thrown.
std::string failureOf(Bridge& b, int32_t pid, std::optional<uint32_t> windowId) {
  try {
    rootWindow(b, pid, windowId);
  } catch (const Failure& f) {
    return f.message();
  }
  return "";
}

TEST(RootWindow, ByNumber) {
  SimBridge s(scene());
  EXPECT_EQ(rootWindow(s.bridge, 7, 10u), s.sim().elementOf("a"));
  EXPECT_EQ(rootWindow(s.bridge, 7, 11u), s.sim().elementOf("d"));
  EXPECT_EQ(failureOf(s.bridge, 7, 12u), "That window isn't open any more (window 12).");  // another app's
  EXPECT_EQ(failureOf(s.bridge, 7, 20u), "That window isn't open any more (window 20).");  // unreadable number
  // Window c is listed with 0, yet asking for 0 finds nothing: it counts as no number.
  EXPECT_EQ(failureOf(s.bridge, 7, 0u), "That window isn't open any more (window 0).");
  EXPECT_EQ(failureOf(s.bridge, 7, 4294967295u), "That window isn't open any more (window 4294967295).");
  // No window is found for an unknown process, so the request ends in the message for the number.
  EXPECT_EQ(failureOf(s.bridge, 99, 10u), "That window isn't open any more (window 10).");
}

TEST(RootWindow, FallbacksWithoutNumber) {
  SimBridge s(scene());
  EXPECT_EQ(rootWindow(s.bridge, 7, std::nullopt), s.sim().elementOf("d"));  // focused
  s.sim().app(7).focusedWindow = "";
  EXPECT_EQ(rootWindow(s.bridge, 7, std::nullopt), s.sim().elementOf("c"));  // main
  s.sim().app(7).mainWindow = "";
  // An attribute that holds no element counts as missing, so the window list is reached.
  s.sim().app(7).attrs["AXMainWindow"] = "not an element";
  EXPECT_EQ(rootWindow(s.bridge, 7, std::nullopt), s.sim().elementOf("a"));  // first listed
  s.sim().app(7).windows.clear();
  EXPECT_EQ(failureOf(s.bridge, 7, std::nullopt), "That app has no open window to read.");
  EXPECT_EQ(failureOf(s.bridge, 99, std::nullopt), "That app has no open window to read.");
  // An app that doesn't answer gets the same message as one without windows.
  s.sim().app(8).responds = false;
  EXPECT_EQ(failureOf(s.bridge, 8, std::nullopt), "That app has no open window to read.");
}

}  // namespace
}  // namespace db
