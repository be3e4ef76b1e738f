/*
 * Checks that each logged request carries its virtual time: activation comes at 0 ms, and after a
 * sleep of 0.25 virtual seconds the raise is stamped 250 ms.
 */
#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.h"

namespace db::sim {
namespace {

TEST(SimTiming, ActionsCarryTheirTime) {
  auto d = SimDesktop::fromScene(json::parse(R"({"apps": [{"pid": 7, "name": "A",
      "windows": [{"id": "w", "role": "AXWindow", "windowNumber": 3, "actions": ["AXRaise"]}]}]})"));
  d->activate(7, 1);
  d->sleep(0.25);
  d->performAction(d->elementOf("w"), "AXRaise");
  EXPECT_EQ(d->axLog, (std::vector<std::string>{"activate 7 1", "perform n:w AXRaise"}));
  EXPECT_EQ(d->axLogMs.size(), 2u);
  EXPECT_EQ(d->axLogMs[0], 0);
  EXPECT_NEAR(d->axLogMs[1], 250, 1e-6);
}

}  // namespace
}  // namespace db::sim
