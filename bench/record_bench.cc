// Records a simulated window of 5,000 elements into a scene and prints it as
// text: the time of the recorder's own work, with reads that cost nothing.
#include <benchmark/benchmark.h>

#include "big_window_scene.h"
#include "platform/sim/sim_fixture.h"
#include "record/scene_text.h"
#include "record/scene_writer.h"

namespace {

using db::json;

void BM_Record5000Elements(benchmark::State& state) {
  db::sim::SimBridge s(db::bench::bigWindowScene(json{{"actions", {"AXPress"}}}));
  db::RecordOptions o;
  o.budget.maxNodes = 5000;
  size_t lines = 0;
  for (auto _ : state) {
    std::string text = db::sceneText(db::recordScene(s.bridge, o));
    lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    benchmark::DoNotOptimize(text);
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_Record5000Elements)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
