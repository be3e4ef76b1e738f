// Snapshots a simulated window of 5,000 elements: time and accessibility
// reads per visited element.
#include <benchmark/benchmark.h>

#include "ax/tree.h"
#include "platform/sim/sim_fixture.h"

namespace {

using db::json;

// 50 anonymous groups, each with 33 rows of a text cell and a button: 5,000
// elements below the window.
json bigWindowScene() {
  json groups = json::array();
  for (int g = 0; g < 50; ++g) {
    json rows = json::array();
    for (int r = 0; r < 33; ++r) {
      double y = 30 + (r % 30) * 20;
      std::string name = std::to_string(g) + "." + std::to_string(r);
      rows.push_back({{"role", "AXRow"}, {"frame", {10, y, 700, 20}},
                      {"children", {{{"role", "AXStaticText"}, {"value", "Row " + name}, {"frame", {10, y, 300, 20}}},
                                    {{"role", "AXButton"}, {"description", "Open " + name}, {"frame", {600, y, 60, 20}},
                                     {"enabled", true}}}}});
    }
    groups.push_back({{"role", "AXGroup"}, {"children", rows}});
  }
  json window = {{"id", "win"}, {"role", "AXWindow"}, {"title", "Big"}, {"frame", {0, 0, 800, 700}},
                 {"windowNumber", 1}, {"children", groups}};
  return {{"apps", {{{"pid", 7}, {"windows", {window}}}}}};
}

void BM_TreeOf5000Elements(benchmark::State& state) {
  db::sim::SimBridge s(bigWindowScene());
  db::tree(s.bridge, 7, std::nullopt, 100000, 40, true, false);  // the first snapshot pauses once
  // One counted snapshot: which elements were visited, and how many reads.
  s.sim().reads.clear();
  int before = s.sim().totalReads;
  json counted = db::tree(s.bridge, 7, std::nullopt, 100000, 40, true, false);
  int reads = s.sim().totalReads - before;
  size_t visited = 0;
  for (const auto& [key, count] : s.sim().reads) visited += key.rfind("n:", 0) == 0 && count > 0;
  for (auto _ : state) {
    json r = db::tree(s.bridge, 7, std::nullopt, 100000, 40, true, false);
    benchmark::DoNotOptimize(r);
  }
  state.counters["visited"] = static_cast<double>(visited);
  state.counters["records"] = static_cast<double>(counted["nodes"].size());
  state.counters["readsPerElement"] = static_cast<double>(reads) / static_cast<double>(visited);
  state.counters["timePerElement"] = benchmark::Counter(
      static_cast<double>(visited) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TreeOf5000Elements)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
