// Cost of re-finding an element: a path that still leads to it, and the
// fallback search that examines the most elements and finds nothing.
#include <benchmark/benchmark.h>

#include "ax/resolve.h"
#include "core/failure.h"
#include "platform/sim/sim_fixture.h"

namespace {

using db::json;

const char* kWindow = R"({"apps": [{"pid": 7, "windows": [{"id": "w", "role": "AXWindow"}]}]})";

// Fills the window with 50 groups of 100 buttons each (5051 elements in all).
void fill(db::sim::SimDesktop& d) {
  for (int g = 0; g < 50; ++g) {
    std::string group = d.addNode(7, {{"role", "AXGroup"}}, "w");
    d.node("w").children.push_back(group);
    for (int i = 0; i < 100; ++i)
      d.node(group).children.push_back(
          d.addNode(7, {{"role", "AXButton"}, {"title", "Button " + std::to_string(g * 100 + i)}}, group));
  }
}

void BM_ResolveByPath(benchmark::State& state) {
  db::sim::SimBridge s(kWindow);
  fill(s.sim());
  int before = s.sim().totalReads;
  for (auto _ : state)
    benchmark::DoNotOptimize(db::resolve(s.bridge, 7, std::nullopt, {49, 99}, "Button", "Button 4999", std::nullopt));
  state.counters["reads"] = double(s.sim().totalReads - before) / double(state.iterations());
}
BENCHMARK(BM_ResolveByPath);

void BM_ResolveSearchFindsNothing(benchmark::State& state) {
  db::sim::SimBridge s(kWindow);
  fill(s.sim());
  int before = s.sim().totalReads;
  for (auto _ : state) {
    try {
      db::resolve(s.bridge, 7, std::nullopt, {99}, "Button", "Gone", std::nullopt);
    } catch (const db::Failure&) {
    }
  }
  state.counters["reads"] = double(s.sim().totalReads - before) / double(state.iterations());
}
BENCHMARK(BM_ResolveSearchFindsNothing);

}  // namespace

BENCHMARK_MAIN();
