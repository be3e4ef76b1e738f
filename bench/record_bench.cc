// Records a simulated window of 5,000 elements into a scene and prints it as
// text: the time of the recorder's own work, with reads that cost nothing.
#include <benchmark/benchmark.h>

#include "platform/sim/sim_fixture.h"
#include "record/scene_text.h"
#include "record/scene_writer.h"

namespace {

using db::json;

// 50 anonymous groups of 33 rows, each a row with a text and a button: 5,000
// elements below the window, all on screen.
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
                                     {"actions", {"AXPress"}}}}}});
    }
    groups.push_back({{"role", "AXGroup"}, {"children", rows}});
  }
  json window = {{"id", "win"}, {"role", "AXWindow"}, {"title", "Big"}, {"frame", {0, 0, 800, 700}},
                 {"windowNumber", 1}, {"children", groups}};
  return {{"apps", {{{"pid", 7}, {"name", "Big"}, {"windows", {window}}}}}};
}

void BM_Record5000Elements(benchmark::State& state) {
  db::sim::SimBridge s(bigWindowScene());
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
