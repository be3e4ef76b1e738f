#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.h"

namespace db::sim {
namespace {

TEST(SimTiming, ActionsCarryTheirTimeAndReadsAreReported) {
  auto d = SimDesktop::fromScene(json::parse(R"({"apps": [{"pid": 7, "name": "A",
      "windows": [{"id": "w", "role": "AXWindow", "windowNumber": 3, "actions": ["AXRaise"]}]}]})"));
  std::vector<std::string> reads;
  d->onRead = [&](const Element& e, const std::string& name) { reads.push_back(e.key + " " + name); };
  d->activate(7, 1);
  d->sleep(0.25);
  d->performAction(d->elementOf("w"), "AXRaise");
  d->copyAttributeValue(d->elementOf("w"), "AXRole");
  EXPECT_EQ(d->axLog, (std::vector<std::string>{"activate 7 1", "perform n:w AXRaise"}));
  EXPECT_EQ(d->axLogMs.size(), 2u);
  EXPECT_EQ(d->axLogMs[0], 0);
  EXPECT_NEAR(d->axLogMs[1], 250, 1e-6);
  EXPECT_EQ(reads, std::vector<std::string>{"n:w AXRole"});
}

}  // namespace
}  // namespace db::sim
