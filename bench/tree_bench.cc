// Snapshots a simulated window of 5,000 elements: time and accessibility
// reads per visited element.
#include <benchmark/benchmark.h>

#include "ax/tree.h"
#include "big_window_scene.h"
#include "platform/sim/sim_fixture.h"

namespace {

using db::json;

void BM_TreeOf5000Elements(benchmark::State& state) {
  db::sim::SimBridge s(db::bench::bigWindowScene(json{{"enabled", true}}));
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
  state.counters["timePerElement"] =
      benchmark::Counter(static_cast<double>(visited) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TreeOf5000Elements)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
